#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "base/expected.hpp"

namespace ombrel {

// The whole content of a file, or the operating system's error (ENOENT for a missing file).
Expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace ombrel
