/*
 * Implements the file manager's local commands directly on POSIX calls and on the helpers for
 * directory streams, rows, copies and guarded removal. Listing reads one folder, and walking
 * recurses under a depth bound. Copy and write first create a missing parent through
 * ensure_parent. Errors come back as text naming the operation and the path.
 */
#include "files/local_file_commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/lossy_utf8.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "files/create_dir_all.hpp"
#include "files/directory_stream.hpp"
#include "files/local_entry.hpp"
#include "files/local_file_copy.hpp"
#include "files/local_paths.hpp"
#include "files/local_tree_removal.hpp"
#include "files/root_guard.hpp"

namespace ombrel::files {
namespace {

constexpr std::size_t kDefaultWalkDepth = 8;

// HOME wins when it is set and non-empty; otherwise the password entry of the real user id is
// used.
std::optional<std::string> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid());
      entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != '\0') {
    return std::string(entry->pw_dir);
  }
  return std::nullopt;
}

// Creates the parent of `path` when it is named and missing, as copy and write do first.
Result<void> ensure_parent(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // Nothing is created when there is no parent (a bare name) or when it already exists.
  if (parent.empty() || exists_following_links(parent.string())) return {};
  if (auto made = create_dir_all(parent.string()); !made) {
    return unexpected("create_dir_all(" + decode_utf8_lossy(parent.string()) +
                      ") failed: " + os_error_text(made.error()));
  }
  return {};
}

void walk_local_files(const std::string& directory, std::size_t depth, std::size_t max_depth,
                      Json& rows) {
  // The root is depth 0, so the default bound of 8 lists entries from nine folder levels.
  if (depth > max_depth) return;
  auto stream = DirectoryStream::open(directory);
  // A folder that cannot be opened adds nothing and is not reported.
  if (!stream) return;
  while (true) {
    auto name = stream->next();
    // A stream that failed once may fail on every later read: it ends the folder's rows.
    if (!name || !*name) return;
    const std::string path = join_local_path(directory, **name);
    struct stat status {};
    // lstat does not follow links, so a link to a folder becomes a row and is never descended
    // into; an entry that has vanished is skipped.
    if (::lstat(path.c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      // Folders themselves add no row; only their non-folder contents are listed.
      walk_local_files(path, depth + 1, max_depth, rows);
    } else {
      rows.push_back(local_entry_row(**name, path, status));
    }
  }
}

// Goes on after short writes and retries on EINTR; unlike the editor's save, it neither syncs nor
// uses a temporary.
Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Result<std::string> fs_home() {
  auto home = home_directory();
  if (!home) return unexpected(std::string("home directory not found"));
  return decode_utf8_lossy(*home);
}

Result<Json> fs_list(std::string path) {
  auto stream = DirectoryStream::open(path);
  if (!stream) return unexpected("read_dir " + path + " failed: " + os_error_text(stream.error()));
  Json rows = Json::array();
  while (true) {
    auto name = stream->next();
    if (!name || !*name) break;  // a failed read ends the rows, as it may never recover
    const std::string entry_path = join_local_path(path, **name);
    struct stat status {};
    // An entry whose lstat fails is left out instead of failing the whole listing.
    if (::lstat(entry_path.c_str(), &status) != 0) continue;
    rows.push_back(local_entry_row(**name, entry_path, status));
  }
  return rows;
}

// No drives are listed here: the answer is always an empty array.
Result<Json> fs_drives() { return Json::array(); }

Result<std::string> fs_default_download_dir() {
  auto home = home_directory();
  if (!home) return unexpected(std::string("home directory not found"));
  // Only the path is built; the folder is neither checked nor created.
  return decode_utf8_lossy((std::filesystem::path(*home) / "Downloads").string());
}

Result<void> fs_mkdir(std::string path) {
  // An empty path succeeds here, since create_dir_all does nothing for it; fs_ensure_dir refuses
  // it instead.
  if (auto made = create_dir_all(path); !made) {
    return unexpected("mkdir " + path + " failed: " + os_error_text(made.error()));
  }
  return {};
}

Result<void> fs_ensure_dir(std::string path) {
  if (path.empty()) return unexpected(std::string("ensure_dir path is empty"));
  if (auto made = create_dir_all(path); !made) {
    return unexpected("create_dir_all(" + path + ") failed: " + os_error_text(made.error()));
  }
  return {};
}

Result<void> fs_rename(std::string old_path, std::string new_path) {
  // std::rename replaces an existing target file on POSIX.
  if (std::rename(old_path.c_str(), new_path.c_str()) != 0) {
    return unexpected("rename " + old_path + " -> " + new_path +
                      " failed: " + os_error_text(errno));
  }
  return {};
}

Result<void> fs_delete(std::string path) {
  auto removal = guarded_removal_path(path);
  if (!removal) return unexpected(removal.error());
  return remove_local_tree(*removal);
}

Result<void> fs_copy_file(std::string src, std::string dest) {
  // Only a textual match is caught here; other spellings of the same file are caught inside
  // copy_local_file by device and inode, after dest is opened.
  if (src == dest) return unexpected(std::string(kSamePathMessage));
  if (!exists_following_links(src)) return unexpected("source does not exist: " + src);
  if (auto parent = ensure_parent(dest); !parent) return parent;
  return copy_local_file(src, dest);
}

Result<void> fs_write_text(std::string path, std::string content) {
  if (path.empty()) return unexpected(std::string("write_text path is empty"));
  if (auto parent = ensure_parent(path); !parent) return parent;
  // O_TRUNC empties the file at open, so a failure while writing leaves it partly written; for a
  // new file, mode 0666 is reduced by the umask.
  auto opened = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!opened) return unexpected("write " + path + " failed: " + file_error_text(opened.error()));
  const UniqueFd file(*opened);
  if (auto written = write_all(file.get(), content); !written) {
    return unexpected("write " + path + " failed: " + written.error());
  }
  return {};
}

Result<Json> fs_walk(std::string root, std::optional<MachineSize> max_depth) {
  Json rows = Json::array();
  // A missing root gives an empty array, not an error.
  if (!exists_following_links(root)) return rows;
  walk_local_files(root, 0, max_depth ? max_depth->value : kDefaultWalkDepth, rows);
  return rows;
}

}  // namespace ombrel::files
