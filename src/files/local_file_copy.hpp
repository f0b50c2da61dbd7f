#pragma once

#include <string>

#include "base/app_error.hpp"

namespace ombrel::files {

inline constexpr const char* kSamePathMessage = "source and destination are the same path";

// Copies the content and the permission bits of the regular file at `src` (links followed)
// over `dest`, creating or replacing it; no set-uid, set-gid or sticky bit comes along
// (copied_permissions.hpp). `dest` is opened before it is truncated, and when it turns out
// to be the source itself under another spelling (by device and inode) the copy stops with
// kSamePathMessage and the file keeps its content.
// Other failures: "copy <src> → <dest> failed: <error>".
Result<void> copy_local_file(const std::string& src, const std::string& dest);

}  // namespace ombrel::files
