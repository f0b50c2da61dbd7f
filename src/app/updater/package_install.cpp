/*
 * Checks whether an executable lives in an installed copy, and replaces that copy's content from a
 * gzip-compressed tar read from a file descriptor. install_update_package makes a hidden folder
 * beside the install directory. unpack then reads each entry, checks its path with
 * relative_destination and its kind with check_entry_kind, and writes it into that folder through
 * libarchive's disk writer. renameat2 with RENAME_EXCHANGE swaps the two folders, after which the
 * hidden folder holds the old content and is removed. Any failure before the swap removes the
 * hidden folder and leaves the install directory as it was.
 */
#include "app/updater/package_install.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel::app {
namespace fs = std::filesystem;
namespace {

using ArchiveReader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using ArchiveWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// Turns an errno value into its standard text.
std::string errno_text(int error) { return std::generic_category().message(error); }

// The entry's path relative to the new content, its first component dropped; empty for the
// top folder itself. Fails for absolute paths and ".." components.
Result<fs::path> relative_destination(std::string_view name) {
  if (name.empty()) return unexpected(std::string("package entry without a name"));
  if (name.front() == '/')
    return unexpected("package entry with an absolute path: " + std::string(name));
  fs::path rest;
  bool first = true;
  std::size_t at = 0;
  // The bound is "<=" so the last component is visited even without a trailing slash; after it, at
  // passes the end and the loop stops. "pkg/bin/app" gives "bin/app", "pkg/" gives an empty path,
  // and "./pkg/x" skips "." before counting the first component, giving "x".
  while (at <= name.size()) {
    const std::size_t slash = std::min(name.find('/', at), name.size());
    const std::string_view part = name.substr(at, slash - at);
    at = slash + 1;
    // ".." is refused at any depth, including below the top folder.
    if (part == "..") return unexpected("package entry leaves its folder: " + std::string(name));
    if (part.empty() || part == ".") continue;
    // The first real component is dropped whatever its name.
    if (first) {
      first = false;
      continue;
    }
    rest /= std::string(part);
  }
  return rest;
}

// A link's target, read from the link's own folder, must stay inside the new content.
bool link_stays_inside(const fs::path& link_relative, std::string_view target) {
  // Walks the target from the link's folder, counting depth. A link "bin/tool" starts at depth 1:
  // "../lib/x" goes to 0, 1, 2 and stays inside, while "../../x" reaches -1 and is refused. Empty
  // and absolute targets are always refused.
  if (target.empty() || target.front() == '/') return false;
  int depth = 0;
  // A link at the top of the new content has an empty parent path and starts at depth 0.
  for (const auto& part : link_relative.parent_path()) {
    if (!part.empty() && part != ".") ++depth;
  }
  std::size_t at = 0;
  while (at <= target.size()) {
    const std::size_t slash = std::min(target.find('/', at), target.size());
    const std::string_view part = target.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

Result<void> check_entry_kind(archive_entry* entry, const fs::path& relative,
                              std::string_view name) {
  // Hard links are refused before the file type is even looked at.
  if (archive_entry_hardlink(entry) != nullptr)
    return unexpected("package entry is a hard link: " + std::string(name));
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return {};
    case AE_IFLNK: {
      // A link with no readable target is refused like one pointing outside.
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_stays_inside(relative, target))
        return unexpected("package link points outside the package: " + std::string(name));
      return {};
    }
    default:
      return unexpected("package entry is not a file, folder or link: " + std::string(name));
  }
}

// Falls back to fixed text when libarchive reports none.
std::string archive_failure(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return std::string(what) + ": " + (text != nullptr ? text : "unknown archive error");
}

Result<void> unpack(int package_fd, const fs::path& root) {
  ArchiveReader reader(archive_read_new(), archive_read_free);
  ArchiveWriter writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) return unexpected(std::string("failed to create the archive reader"));
  // Only gzip and tar are enabled, so a package in any other format fails at open or at its first
  // header.
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // The checks above come first; these flags are the second line for what they miss.
  archive_write_disk_set_options(
      writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                        ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
  // Rewinds to the start, so the whole package is read no matter where the caller left the
  // descriptor's position.
  if (::lseek(package_fd, 0, SEEK_SET) != 0)
    return unexpected("cannot read the package: " + errno_text(errno));
  // Reads the descriptor in 64 KiB blocks.
  if (archive_read_open_fd(reader.get(), package_fd, 64 * 1024) != ARCHIVE_OK)
    return unexpected(archive_failure(reader.get(), "cannot read the package"));
  archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    // Reaching the end of the archive finishes the unpack successfully.
    if (status == ARCHIVE_EOF) return {};
    if (status != ARCHIVE_OK)
      return unexpected(archive_failure(reader.get(), "cannot read the package"));
    // An entry without a name becomes "", which relative_destination refuses.
    const std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    auto relative = relative_destination(name);
    if (!relative) return unexpected(std::move(relative.error()));
    // The kind is checked with the path inside the new content, so a link's target is judged from
    // where the link will actually be.
    if (auto kind = check_entry_kind(entry, *relative, name); !kind) return kind;
    // The top folder's own metadata is not written; the staged folder gets the installed folder's
    // permission bits after unpacking.
    if (relative->empty()) continue;  // the top folder: the new content itself
    // Points the entry at its absolute place under the staged folder.
    archive_entry_set_pathname(entry, (root / *relative).c_str());
    // Keeps only the permission bits, so set-id and sticky bits are dropped: 04755 becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
      return unexpected(archive_failure(writer.get(), "cannot unpack " + name));
    // Only entries with data copy blocks. Each block is written at the offset the reader reported,
    // so gaps in the data stay where they were.
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int read = ARCHIVE_OK;
      while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
          return unexpected(archive_failure(writer.get(), "cannot unpack " + name));
      }
      // The read loop ends on any status other than OK, and only the end of data counts as
      // success.
      if (read != ARCHIVE_EOF)
        return unexpected(archive_failure(reader.get(), "cannot read " + name));
    }
    // Completes the entry on disk before the next header is read.
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
      return unexpected(archive_failure(writer.get(), "cannot unpack " + name));
  }
}

// Permission and read-only failures all map to one fixed message.
bool refused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Errors are ignored: this cleanup must not replace the failure that is already being reported.
void remove_tree(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

}  // namespace

// The error_code form means a missing or unreadable directory counts as not installed instead of
// throwing.
Result<fs::path> installed_copy_dir(const fs::path& executable) {
  const fs::path dir = executable.parent_path();
  std::error_code error;
  if (!fs::is_regular_file(dir / kInstallMarker, error))
    return unexpected("not an installed copy: " + dir.string());
  return dir;
}

Result<void> install_update_package(int package_fd, const fs::path& install_dir) {
  // The install directory must exist: both names are needed for the exchange, and its mode is
  // copied onto the staged folder.
  struct stat installed {};
  if (::stat(install_dir.c_str(), &installed) != 0)
    return unexpected(install_dir.string() + ": " + errno_text(errno));
  // Beside the install directory, so the swap stays on one file system.
  std::string pattern =
      (install_dir.parent_path() / ("." + install_dir.filename().string() + ".update-XXXXXX"))
          .string();
  // mkdtemp fills in the XXXXXX inside pattern, which then holds the real path; "/opt/ombrel"
  // gives "/opt/.ombrel.update-" followed by six characters.
  if (::mkdtemp(pattern.data()) == nullptr) {
    const int error = errno;
    if (refused(error)) return unexpected(std::string("Failed to move the new app into place"));
    return unexpected("cannot create a folder beside " + install_dir.string() + ": " +
                      errno_text(error));
  }
  const fs::path staged(pattern);
  if (auto unpacked = unpack(package_fd, staged); !unpacked) {
    remove_tree(staged);
    return unpacked;
  }
  ::chmod(staged.c_str(), installed.st_mode & 07777);
  // The exchange swaps both names in one step and needs both folders on the same file system. Just
  // before it, the staged folder was given the installed folder's permission bits. If the swap
  // fails, the install directory is untouched and only the staged folder is removed.
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
    const int error = errno;
    remove_tree(staged);
    if (refused(error)) return unexpected(std::string("Failed to move the new app into place"));
    return unexpected("cannot swap in the new app: " + errno_text(error));
  }
  // `staged` now holds the old content.
  remove_tree(staged);
  // The old content was removed just before this, and any error in removing it is ignored.
  return {};
}

}  // namespace ombrel::app
