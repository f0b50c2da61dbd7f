/*
 * Removes a path recursively. lstat decides what the path is, so links are unlinked and never
 * followed, and each directory is emptied through its entries before its own rmdir.
 */
#include "files/local_tree_removal.hpp"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "files/directory_stream.hpp"
#include "files/local_entry.hpp"
#include "files/local_paths.hpp"

namespace ombrel::files {
Result<void> remove_local_tree(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    const int error = errno;
    // ENOTDIR means a component of the path is not a folder, so nothing is there. Like ENOENT,
    // that counts as success.
    if (error == ENOENT || error == ENOTDIR) return {};
    return unexpected(local_step_failed("stat", path, error));
  }
  if (!S_ISDIR(status.st_mode)) {
    if (::unlink(path.c_str()) != 0) return unexpected(local_step_failed("unlink", path, errno));
    return {};
  }
  auto stream = DirectoryStream::open(path);
  if (!stream) return unexpected(local_step_failed("read_dir", path, stream.error()));
  while (true) {
    auto name = stream->next();
    if (!name) return unexpected("read_dir entry failed: " + os_error_text(name.error()));
    if (!*name) break;
    // The first failing child ends the removal, leaving this directory and its remaining entries
    // in place.
    if (auto removed = remove_local_tree(join_local_path(path, **name)); !removed) return removed;
  }
  if (::rmdir(path.c_str()) != 0) return unexpected(local_step_failed("rmdir", path, errno));
  return {};
}

}  // namespace ombrel::files
