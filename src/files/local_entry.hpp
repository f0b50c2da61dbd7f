#pragma once

// The listing row of a local entry, read from its own status (links not followed), in the
// JSON form of a file listing row: name, path, kind, size, modified, permissions, owner,
// group, in that order.

#include <string>
#include <string_view>

#include <sys/stat.h>

#include "base/json.hpp"

namespace ombrel::files {

// "rwxr-x---" from the nine access bits; set-id and sticky bits do not show.
std::string local_permission_text(mode_t mode);

// `name` and `path` are the system's bytes; invalid UTF-8 becomes U+FFFD in the row.
Json local_entry_row(std::string_view name, std::string_view path, const struct stat& status);

// The directory joined with a name: one "/" between them, none added after a trailing one.
std::string join_local_path(std::string_view directory, std::string_view name);

}  // namespace ombrel::files
