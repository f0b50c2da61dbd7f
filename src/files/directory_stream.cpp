/*
 * Owns one opendir handle, closed by whichever object still holds it after moves; next() skips the
 * dot entries and tells the end apart from a failure.
 */
#include "files/directory_stream.hpp"

#include <cerrno>
#include <string_view>

namespace ombrel::files {

Expected<DirectoryStream, int> DirectoryStream::open(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return unexpected(errno);
  return DirectoryStream(dir);
}

DirectoryStream::~DirectoryStream() {
  if (dir_ != nullptr) ::closedir(dir_);
}

Expected<std::optional<std::string>, int> DirectoryStream::next() {
  while (true) {
    // readdir returns null both at the end and on failure, so errno is cleared first to tell the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir_);
    if (entry == nullptr) {
      if (errno != 0) return unexpected(errno);
      return std::optional<std::string>();
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return std::optional<std::string>(std::string(name));
  }
}

}  // namespace ombrel::files
