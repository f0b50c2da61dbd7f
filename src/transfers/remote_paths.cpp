/*
 * Text-only helpers for slash-separated remote paths: trimming trailing slashes, joining a folder
 * and a name, taking a parent, checking a child name, and testing whether one path lies under
 * another.
 */
#include "transfers/remote_paths.hpp"

#include "sftp/listing_name.hpp"

namespace ombrel::transfers {
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

std::string join_remote_path(std::string_view folder, std::string_view name) {
  std::string joined(without_trailing_slashes(folder));
  joined += '/';
  joined += name;
  return joined;
}

std::string remote_parent(std::string_view path) {
  const auto slash = path.rfind('/');
  // Both "/a" (slash at index 0) and "a" (no slash at all) give "/".
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool is_plain_file_name(std::string_view name) {
  return sftp::judge_listed_name(name) == sftp::ListedName::kChild &&
         name.find('\\') == std::string_view::npos;
}

bool is_same_or_inside(std::string_view candidate, std::string_view root) {
  if (candidate == root) return true;
  // Trimming first keeps a root of "/" from becoming "//": it yields the prefix "/".
  const std::string prefix = std::string(without_trailing_slashes(root)) + "/";
  return candidate.starts_with(prefix);
}

}  // namespace ombrel::transfers
