/*
 * Scans a local folder tree for upload, depth first, with an explicit stack. Each popped folder's
 * remote path is recorded before it is listed, and a folder that cannot be opened becomes a
 * failure row. Subfolders are pushed with their remote paths, regular files are recorded with
 * their identity, links go to the entry's symlink policy, and partial names and other kinds are
 * skipped. Transfer flags are checked before each folder and each listed item, so a pause or
 * cancel ends the scan with that text.
 */
#include "transfers/upload_scan.hpp"

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "transfers/folder_policy.hpp"
#include "transfers/partial_names.hpp"
#include "transfers/remote_paths.hpp"
#include "transfers/source_identity.hpp"

namespace ombrel::transfers {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

struct Pending {
  std::string local;
  std::string remote;
};

AppError failure(const std::string& text) { return parse_app_error(text); }

}  // namespace

std::string join_local(const std::string& folder, const std::string& name) {
  // "/" with "a" gives "/a", "x" with "a" gives "x/a", and an empty folder with "a" gives "/a".
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

Expected<UploadScan, AppError> scan_upload_tree(TransferEntry& entry, const std::string& local_root,
                                                const std::string& remote_root) {
  if (auto stop = check_transfer_flags(entry)) return unexpected(failure(*stop));
  struct stat root {};
  // lstat does not follow links, so a root that is a symbolic link to a folder is refused.
  if (::lstat(local_root.c_str(), &root) != 0) return unexpected(failure(os_error_text(errno)));
  if (!S_ISDIR(root.st_mode)) return unexpected(failure("upload root must be a real directory"));

  UploadScan scan;
  std::vector<Pending> stack{{local_root, remote_root}};
  while (!stack.empty()) {
    if (auto stop = check_transfer_flags(entry)) return unexpected(failure(*stop));
    const Pending folder = std::move(stack.back());
    stack.pop_back();
    scan.remote_folders.push_back(folder.remote);
    DirHandle dir(::opendir(folder.local.c_str()));
    if (!dir) {
      scan.failures.push_back({folder.local, std::nullopt, "failed", os_error_text(errno)});
      continue;
    }
    const int dir_fd = ::dirfd(dir.get());
    for (;;) {
      // errno is reset so that a null from readdir can be told apart: the end of the listing
      // leaves it 0, while an error sets it.
      errno = 0;
      const dirent* item = ::readdir(dir.get());
      if (item == nullptr) {
        if (errno != 0) {
          scan.failures.push_back({folder.local, std::nullopt, "failed", os_error_text(errno)});
        }
        break;
      }
      const std::string name = item->d_name;
      if (name == "." || name == "..") continue;
      if (auto stop = check_transfer_flags(entry)) return unexpected(failure(*stop));
      // A name that is not valid UTF-8 fails the whole scan, not only that file.
      if (!is_valid_utf8(name)) return unexpected(failure("upload filename is not valid UTF-8"));
      if (is_partial_name(name)) continue;
      const std::string local = join_local(folder.local, name);
      struct stat status {};
      // fstatat on the listed folder's descriptor, without following links, checks the name inside
      // that folder. Unlike a folder that cannot be opened, a failure here aborts the scan.
      if (::fstatat(dir_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return unexpected(failure("stat " + local + ": " + os_error_text(errno)));
      }
      if (S_ISLNK(status.st_mode)) {
        if (auto allowed = symlink_policy_check(entry, local); !allowed) {
          return unexpected(std::move(allowed).error());
        }
      } else if (S_ISDIR(status.st_mode)) {
        stack.push_back({local, join_remote_path(folder.remote, name)});
      } else if (S_ISREG(status.st_mode)) {
        scan.files.push_back(
            {local, join_remote_path(folder.remote, name), source_identity_of(status)});
      }
    }
  }
  return scan;
}

}  // namespace ombrel::transfers
