#pragma once

// A scratch file with no name, for large data that must not be held in memory: it lives on
// the disk of `folder` while the descriptor is open and disappears with it, so nothing is
// left behind whatever way its user ends.

#include <filesystem>
#include <system_error>

#include "base/expected.hpp"
#include "base/unique_fd.hpp"

namespace ombrel {

// Open for reading and writing, private to the user. Where the file system cannot make an
// unnamed file, a named one is made and removed at once.
Expected<UniqueFd, std::error_code> create_anonymous_file(const std::filesystem::path& folder);

}  // namespace ombrel
