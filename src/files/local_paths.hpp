#pragma once

// Small facts and messages about local paths that several file commands share.

#include <string>

namespace ombrel::files {

// True when something is at `path`, links followed: a dangling link is nothing.
bool exists_following_links(const std::string& path);

// "<step> <path> failed: <os error>", the path's invalid UTF-8 shown as U+FFFD.
std::string local_step_failed(const char* step, const std::string& path, int error);

}  // namespace ombrel::files
