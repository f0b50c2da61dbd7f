#pragma once

// The guard in front of every recursive removal: a path that names the file-system root in
// any spelling ("/", "//", "/usr/..", "/./", a link to "/" with a trailing slash) is
// refused before anything is touched. Shared by the local deletes, the file operations of
// the transfer jobs and the checks of sync roots; remote_root_guard.hpp is the server's side.

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::files {

// A path that ends in "/", "." or "..": the system resolves all of it, a link at its end
// included.
bool ends_in_directory_spelling(std::string_view path);

// What a removal of `path` would act on, with every link resolved the way the removal sees
// it: the last name itself is not followed (a removal unlinks a link, not its target),
// unless the path ends in "/", "." or "..", where the system resolves the whole path.
// Nothing when the path cannot be resolved (a missing parent): then there is nothing there.
std::optional<std::string> resolve_removal_target(const std::string& path);

inline constexpr const char* kFilesystemRootRefusal = "cannot operate on a filesystem root";

// Fails with kFilesystemRootRefusal when `path` resolves to "/".
Result<void> refuse_filesystem_root(const std::string& path);

// The path a recursive removal should walk: `path` as given, except that a path ending in
// "/", "." or ".." is replaced by its resolved form, since the last rmdir cannot take such
// a spelling once the walk has emptied it ("x/.." stops resolving when x is gone). Fails
// like refuse_filesystem_root.
Result<std::string> guarded_removal_path(const std::string& path);

}  // namespace ombrel::files
