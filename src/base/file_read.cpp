#include "base/file_read.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace ombrel {

Expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return unexpected(std::error_code(errno, std::generic_category()));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return unexpected(std::error_code(error, std::generic_category()));
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

Result<std::string> read_regular_file_limited(const std::filesystem::path& path,
                                              std::size_t max_bytes) {
  const auto system_text = [](int error) { return std::generic_category().message(error); };
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return unexpected(system_text(errno));
  // Judged on what was opened, not on the name, which may be swapped meanwhile.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return unexpected(system_text(errno));
  if (!S_ISREG(info.st_mode)) return unexpected(std::string("not a regular file"));
  const std::string too_large = "larger than " + std::to_string(max_bytes) + " bytes";
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return unexpected(too_large);
  std::string content;
  char buffer[16 * 1024];
  // The size may have changed since fstat: one byte past the limit is enough to know.
  while (content.size() <= max_bytes) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) return content;
    if (got < 0) {
      if (errno == EINTR) continue;
      return unexpected(system_text(errno));
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return unexpected(too_large);
}

}  // namespace ombrel
