#pragma once

// Reading a directory's names in stream order, without "." and "..", telling an
// unreadable entry (readdir's failure) apart from the end.

#include <optional>
#include <string>

#include <dirent.h>

#include "base/expected.hpp"

namespace ombrel::files {

class DirectoryStream {
 public:
  // The errno of opendir on failure.
  static Expected<DirectoryStream, int> open(const std::string& path);

  DirectoryStream(DirectoryStream&& other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
  DirectoryStream& operator=(DirectoryStream&&) = delete;
  DirectoryStream(const DirectoryStream&) = delete;
  ~DirectoryStream();

  // The next name, nothing at the end, or the errno of an unreadable entry.
  Expected<std::optional<std::string>, int> next();

 private:
  explicit DirectoryStream(DIR* dir) : dir_(dir) {}
  DIR* dir_;
};

}  // namespace ombrel::files
