/*
 * Answers whether a path exists through stat, which follows links, and builds the shared "<step>
 * <path> failed" message with the path decoded lossily.
 */
#include "files/local_paths.hpp"

#include <sys/stat.h>

#include "base/lossy_utf8.hpp"
#include "base/os_error.hpp"

namespace ombrel::files {

bool exists_following_links(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::string local_step_failed(const char* step, const std::string& path, int error) {
  return std::string(step) + " " + decode_utf8_lossy(path) + " failed: " + os_error_text(error);
}

}  // namespace ombrel::files
