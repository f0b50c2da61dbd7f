#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/app_error.hpp"
#include "base/expected.hpp"

namespace ombrel {

// The whole content of a file, or the operating system's error (ENOENT for a missing file).
Expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// A file named by someone else (a key path from the settings): opened without waiting (a
// FIFO with no writer would hold the caller for ever), taken only when the opened
// descriptor is a regular file, and read up to `max_bytes`. Failures: the system's text,
// "not a regular file", or "larger than <max_bytes> bytes".
Result<std::string> read_regular_file_limited(const std::filesystem::path& path,
                                              std::size_t max_bytes);

}  // namespace ombrel
