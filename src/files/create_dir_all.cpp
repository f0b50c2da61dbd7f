#include "files/create_dir_all.hpp"

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>

namespace ombrel::files {
namespace {

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir, where a folder already there (made by us or a racing caller) counts as made.
int make_one(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int error = errno;
  return (error != ENOENT && is_directory(path)) ? 0 : error;
}

}  // namespace

Expected<void, int> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  const int first = make_one(path);
  if (first == 0) return {};
  if (first != ENOENT) return unexpected(first);
  const std::string parent = std::filesystem::path(path).parent_path().string();
  // A relative single name whose mkdir said ENOENT has nothing above it to create.
  if (parent.empty() || parent == path) return unexpected(first);
  if (auto made = create_dir_all(parent); !made) return made;
  if (const int again = make_one(path); again != 0) return unexpected(again);
  return {};
}

}  // namespace ombrel::files
