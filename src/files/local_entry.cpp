/*
 * Turns lstat results into listing rows, with small pure helpers for the kind, the permission text
 * and path joining.
 */
#include "files/local_entry.hpp"

#include <cstdint>

#include "base/lossy_utf8.hpp"

namespace ombrel::files {
namespace {

// Sockets, FIFOs and devices all come out as "file".
const char* kind_word(mode_t mode) {
  if (S_ISDIR(mode)) return "dir";
  if (S_ISLNK(mode)) return "symlink";
  return "file";
}

}  // namespace

std::string local_permission_text(mode_t mode) {
  static constexpr char kLetters[] = "rwx";
  std::string text(9, '-');
  for (int bit = 0; bit < 9; ++bit) {
    // Bit 0 tests 0400 and each step halves the mask; 0750 gives "rwxr-x---".
    if (mode & (0400 >> bit)) text[bit] = kLetters[bit % 3];
  }
  return text;
}

Json local_entry_row(std::string_view name, std::string_view path, const struct stat& status) {
  Json row = Json::object();
  row["name"] = decode_utf8_lossy(name);
  row["path"] = decode_utf8_lossy(path);
  row["kind"] = kind_word(status.st_mode);
  row["size"] = static_cast<std::uint64_t>(status.st_size);
  row["modified"] = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  row["permissions"] = local_permission_text(status.st_mode);
  row["owner"] = std::to_string(status.st_uid);
  row["group"] = std::to_string(status.st_gid);
  return row;
}

std::string join_local_path(std::string_view directory, std::string_view name) {
  std::string joined(directory);
  // An empty directory gets the slash as well, so ("", "a") gives "/a", while ("/", "etc") gives
  // "/etc".
  if (!joined.ends_with('/')) joined.push_back('/');
  joined += name;
  return joined;
}

}  // namespace ombrel::files
