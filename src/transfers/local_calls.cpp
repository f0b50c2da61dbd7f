/*
 * Wraps stat, open, read and seek calls so that each failure comes back as message text, from
 * os_error_text or, for opens, file_error_text.
 */
#include "transfers/local_calls.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/os_error.hpp"

namespace ombrel::transfers {

// lstat describes a symbolic link itself rather than the file it points to.
Result<struct stat> local_lstat(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return unexpected(os_error_text(errno));
  return status;
}

Result<struct stat> local_fstat(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return unexpected(os_error_text(errno));
  return status;
}

Result<UniqueFd> open_local_regular(const std::string& path, int flags, mode_t mode) {
  auto opened = open_regular_file(path, flags, mode);
  if (!opened) return unexpected(file_error_text(opened.error()));
  return UniqueFd(*opened);
}

Result<UniqueFd> open_local_for_reading(const std::string& path) {
  return open_local_regular(path, O_RDONLY);
}

Result<std::string> read_local_chunk(int fd, std::size_t room) {
  std::string buffer(room, '\0');
  // A single read is made, so fewer than room bytes may come back before the end of the file; only
  // EINTR repeats the call.
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), room);
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    if (errno != EINTR) return unexpected(os_error_text(errno));
  }
}

Result<std::string> read_local_range(int fd, std::uint64_t at, std::size_t count) {
  std::string buffer(count, '\0');
  std::size_t filled = 0;
  // pread leaves the descriptor's position alone; a zero return means the file ended, and the
  // buffer is then cut to what was filled.
  while (filled < count) {
    const ssize_t got =
        ::pread(fd, buffer.data() + filled, count - filled, static_cast<off_t>(at + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unexpected(os_error_text(errno));
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  buffer.resize(filled);
  return buffer;
}

Result<void> seek_local(int fd, std::uint64_t offset) {
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return unexpected(os_error_text(errno));
  }
  return {};
}

}  // namespace ombrel::transfers
