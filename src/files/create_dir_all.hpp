#pragma once

// Creating a folder and its missing ancestors (mode 0777 under the umask), tolerant of a
// folder that appears meanwhile. An existing non-folder at the path or an ancestor fails
// with the error mkdir gave for it ("File exists"), not a derived one.

#include <string>

#include "base/expected.hpp"

namespace ombrel::files {

// The errno of the failing step. An empty path succeeds and does nothing.
Expected<void, int> create_dir_all(const std::string& path);

}  // namespace ombrel::files
