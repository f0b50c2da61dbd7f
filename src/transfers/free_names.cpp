/*
 * Finds free numbered sibling names for remote and local targets. split_path cuts a path at its
 * last slash, and numbered_name inserts " (n)" before the last extension. Both searches count n up
 * from 1. They skip names already handed out through the caller's set or present on the server or
 * disk, and they add the winner to that set.
 */
#include "transfers/free_names.hpp"

#include <cerrno>

#include <sys/stat.h>

#include "base/lossy_utf8.hpp"
#include "base/os_error.hpp"
#include "transfers/transfer_metadata.hpp"

namespace ombrel::transfers {
namespace {

struct SplitPath {
  std::string folder;  // up to and without the last "/"
  std::string name;
  bool has_folder = false;
};

SplitPath split_path(std::string_view path) {
  const auto slash = path.rfind('/');
  // With no slash the name is the whole path and has_folder stays false, which the local search
  // uses to build a bare relative name.
  if (slash == std::string_view::npos) return {"", std::string(path), false};
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1)), true};
}

}  // namespace

std::string numbered_name(std::string_view name, std::uint64_t n) {
  const std::string number = " (" + std::to_string(n) + ")";
  const auto dot = name.rfind('.');
  // A leading dot does not start an extension. ".bashrc" with 1 gives ".bashrc (1)", and
  // "a.tar.gz" with 2 gives "a.tar (2).gz".
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + number;
  return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

asio::awaitable<Result<std::string>> free_remote_name(sftp::SftpClient& client, std::string path,
                                                      std::set<std::string>& reserved) {
  const SplitPath split = split_path(path);
  for (std::uint64_t n = 1;; ++n) {
    const std::string candidate = split.folder + "/" + numbered_name(split.name, n);
    // The reserved set is checked first, which saves a server stat for names already handed out in
    // this run.
    if (reserved.contains(candidate)) continue;
    auto existing = co_await stat_remote_optional(client, candidate);
    if (!existing) co_return unexpected(std::move(existing).error());
    if (existing->has_value()) continue;
    reserved.insert(candidate);
    co_return candidate;
  }
}

Result<std::string> free_local_name(const std::string& path, std::set<std::string>& chosen) {
  const SplitPath split = split_path(path);
  // "/" splits into an empty folder and an empty name with a folder present. That is the root,
  // which has no parent to rename within.
  const bool is_root = split.has_folder && split.folder.empty() && split.name.empty();
  if (path.empty() || is_root) return unexpected(std::string("rename target has no parent"));
  // An empty, "." or ".." name counts as unnamed. Its candidates then become " (1)", " (2)" and so
  // on inside the folder.
  const bool named = !split.name.empty() && split.name != "." && split.name != "..";
  const std::string name = named ? decode_utf8_lossy(split.name) : std::string();
  const std::string prefix = split.has_folder ? split.folder + "/" : std::string();
  for (std::uint64_t n = 1;; ++n) {
    const std::string candidate = prefix + numbered_name(name, n);
    struct stat status {};
    if (::lstat(candidate.c_str(), &status) == 0) continue;
    // Any error other than "does not exist" stops the search instead of guessing that the name is
    // free.
    if (errno != ENOENT) return unexpected("stat " + candidate + ": " + os_error_text(errno));
    const std::string text = decode_utf8_lossy(candidate);
    // `chosen` holds the decoded text, so the check comes after decoding and after the disk check.
    if (chosen.contains(text)) continue;
    chosen.insert(text);
    return text;
  }
}

}  // namespace ombrel::transfers
