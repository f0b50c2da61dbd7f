#pragma once

#include <string>

#include "base/app_error.hpp"

namespace ombrel::files {

// Removes a file, a link (never its target) or a folder with everything in it, stopping at
// the first failure. A path with nothing there, not even a dangling link, is success.
// Messages: "stat|read_dir|rmdir|unlink <path> failed: <error>", "read_dir entry failed:
// <error>". No root guard: callers put refuse_filesystem_root in front.
Result<void> remove_local_tree(const std::string& path);

}  // namespace ombrel::files
