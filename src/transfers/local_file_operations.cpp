/*
 * Carries out local deletes, renames and tree copies as blocking loops of system calls, with each
 * system failure turned into the system's error text. Deletion and copy walk the tree with an
 * explicit stack instead of recursion. Both check the cancel flag before each entry and use lstat,
 * so a link is seen as itself. Rename and copy first resolve the source and the destination's
 * parent to canonical paths and refuse a destination inside the source. copy_local_file streams
 * one regular file in chunks and unlinks its target on any failure or cancel.
 */
#include "transfers/local_file_operations.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "files/directory_stream.hpp"
#include "files/local_entry.hpp"
#include "transfers/local_calls.hpp"

namespace ombrel::transfers {
namespace {

Unexpected<std::string> os_failure(int error) { return unexpected(os_error_text(error)); }
// Resolves links, "." and ".." through std::filesystem::canonical, which fails when the path does
// not exist; the error code's value becomes the system text.
Result<std::string> real_path(const std::string& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error) return os_failure(error.value());
  return resolved.string();
}

// The parent of `path` as a local path: nothing for "/" or "", "" for a bare name.
std::optional<std::string> local_parent(const std::string& path) {
  const std::filesystem::path p(path);
  // A path with no relative part, such as "/" or "", has no parent to name; "a" gives "" and "a/b"
  // gives "a".
  if (!p.has_relative_path()) return std::nullopt;
  return p.parent_path().string();
}

// Where `target`'s parent really is, and that it is not inside `source`.
Result<void> check_not_inside(const std::string& source, const std::string& target) {
  auto source_real = real_path(source);
  if (!source_real) return unexpected(source_real.error());
  auto parent = local_parent(target);
  if (!parent) return unexpected(std::string("destination has no parent"));
  // An empty parent means the current directory, so a bare target name such as "x" is checked
  // against the canonical form of ".".
  auto parent_real = real_path(parent->empty() ? std::string(".") : *parent);
  if (!parent_real) return unexpected(parent_real.error());
  // The parent is checked rather than the target because the target need not exist yet. The
  // comparison is by component, not character: parent "/data/ab" is not inside source "/data/a",
  // while "/data/a/sub" is.
  if (starts_with_components(*parent_real, *source_real)) {
    return unexpected(std::string("destination is inside source"));
  }
  return {};
}

Result<void> copy_local_file(const std::string& source, const std::string& target,
                             const ssh::CancelFlag& cancel) {
  auto opened_in = open_local_for_reading(source);
  if (!opened_in) return unexpected(std::move(opened_in).error());
  const UniqueFd in = std::move(*opened_in);
  // O_EXCL makes an existing target a failure instead of overwriting it, so the unlink at the end
  // only ever removes a file this call created.
  auto opened_out = open_local_regular(target, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!opened_out) return unexpected(std::move(opened_out).error());
  const UniqueFd out = std::move(*opened_out);
  std::vector<char> buffer(kCopyChunk);
  // Starts as success; each failure or cancel replaces it and breaks out, so a false outcome also
  // serves as the loop's stop signal.
  Result<void> outcome;
  for (;;) {
    if (cancel.stop_requested()) {
      outcome = operation_cancelled();
      break;
    }
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    // An EINTR read is retried; any other read error ends the copy.
    if (got < 0) {
      if (errno == EINTR) continue;
      outcome = os_failure(errno);
      break;
    }
    if (got == 0) {
      // End of input: the copy is made durable before it counts as done, and a failed fsync turns
      // it into a failure that removes the file.
      if (::fsync(out.get()) != 0) outcome = os_failure(errno);
      break;
    }
    std::size_t written = 0;
    // write may take fewer bytes than asked, so this loop advances `written` until the whole chunk
    // is out; 65536 read and 40000 written leaves 25536 for the next call.
    while (written < static_cast<std::size_t>(got)) {
      const ssize_t n = ::write(out.get(), buffer.data() + written, got - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        outcome = os_failure(errno);
        break;
      }
      written += static_cast<std::size_t>(n);
    }
    // The inner break leaves only the write loop; this passes its failure out of the read loop
    // too.
    if (!outcome) break;
  }
  // On failure or cancel the half-written target is removed.
  if (!outcome) ::unlink(target.c_str());
  return outcome;
}

}  // namespace

// Walks both component lists together; each ancestor component must equal the descendant's at the
// same place. An empty component, which a trailing separator yields, is skipped, so "/a/b/c" under
// "/a/b/" is true and "/a/bc" under "/a/b" is false.
bool starts_with_components(const std::string& descendant, const std::string& ancestor) {
  const std::filesystem::path d(descendant);
  const std::filesystem::path a(ancestor);
  auto d_it = d.begin();
  for (auto a_it = a.begin(); a_it != a.end(); ++a_it, ++d_it) {
    if (a_it->empty()) continue;  // a trailing separator
    if (d_it == d.end() || *d_it != *a_it) return false;
  }
  return true;
}

Result<void> delete_local_tree(const std::string& path, const ssh::CancelFlag& cancel) {
  // Each entry is (path, expanded). A folder is pushed back as expanded and its children are
  // pushed above it, so all children are popped and removed before the folder comes up again for
  // rmdir.
  std::vector<std::pair<std::string, bool>> stack{{path, false}};
  while (!stack.empty()) {
    auto [current, expanded] = std::move(stack.back());
    stack.pop_back();
    if (cancel.stop_requested()) return operation_cancelled();
    struct stat status {};
    // lstat, not stat: a link to a folder is unlinked as a file, and what it points to is never
    // entered.
    if (::lstat(current.c_str(), &status) != 0) return os_failure(errno);
    if (!S_ISDIR(status.st_mode)) {
      if (::unlink(current.c_str()) != 0) return os_failure(errno);
      continue;
    }
    if (expanded) {
      if (::rmdir(current.c_str()) != 0) return os_failure(errno);
      continue;
    }
    stack.emplace_back(current, true);
    auto entries = files::DirectoryStream::open(current);
    if (!entries) return os_failure(entries.error());
    for (;;) {
      auto name = entries->next();
      if (!name) return os_failure(name.error());
      // An empty name ends the listing. A listing error ends the whole deletion, and entries
      // already removed stay gone.
      if (!*name) break;
      stack.emplace_back(files::join_local_path(current, **name), false);
    }
  }
  return {};
}

Result<void> rename_local_entry(const std::string& source, const std::string& target) {
  struct stat status {};
  // An existing target, a link included, is refused first; RENAME_NOREPLACE refuses it again if
  // one appears before the rename.
  if (::lstat(target.c_str(), &status) == 0) {
    return unexpected(std::string("destination already exists"));
  }
  if (auto inside = check_not_inside(source, target); !inside) return inside;
  // c_str() would cut a path at an embedded NUL and name a different file, so such a path fails as
  // EINVAL.
  if (source.find('\0') != std::string::npos || target.find('\0') != std::string::npos) {
    return os_failure(EINVAL);
  }
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    return os_failure(errno);
  }
  return {};
}

Result<void> copy_local_tree(const std::string& source, const std::string& target,
                             const ssh::CancelFlag& cancel) {
  // The check runs once, before the first folder is made, so a copy into its own subtree is
  // refused before it could keep finding the folders it creates.
  if (auto inside = check_not_inside(source, target); !inside) return inside;
  // Pairs of source path and matching target path; children are pushed in listing order and popped
  // in reverse.
  std::vector<std::pair<std::string, std::string>> stack{{source, target}};
  while (!stack.empty()) {
    auto [from, to] = std::move(stack.back());
    stack.pop_back();
    if (cancel.stop_requested()) return operation_cancelled();
    struct stat status {};
    if (::lstat(from.c_str(), &status) != 0) return os_failure(errno);
    if (S_ISDIR(status.st_mode)) {
      // mkdir fails on an existing target, so the copy never merges into a folder that is already
      // there; 0777 is narrowed by the process umask.
      if (::mkdir(to.c_str(), 0777) != 0) return os_failure(errno);
      auto entries = files::DirectoryStream::open(from);
      if (!entries) return os_failure(entries.error());
      for (;;) {
        auto name = entries->next();
        if (!name) return os_failure(name.error());
        if (!*name) break;
        stack.emplace_back(files::join_local_path(from, **name),
                           files::join_local_path(to, **name));
      }
    } else if (S_ISLNK(status.st_mode)) {
      return unexpected("symbolic links are not followed: " + from);
    } else if (S_ISREG(status.st_mode)) {
      // Only the file being copied is removed on failure; files and folders copied earlier stay in
      // place.
      if (auto copied = copy_local_file(from, to, cancel); !copied) return copied;
    } else {
      return unexpected("unsupported file type: " + from);
    }
  }
  return {};
}

}  // namespace ombrel::transfers
