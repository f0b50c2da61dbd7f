#include "transfers/local_partial.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"

namespace ombrel::transfers {
namespace {

constexpr mode_t kPartialMode = 0666;

Result<UniqueFd> open_with(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, kPartialMode);
  if (fd < 0) return unexpected(os_error_text(errno));
  return UniqueFd(fd);
}

}  // namespace

Result<UniqueFd> create_local_partial(const std::string& path) {
  return open_with(path, O_WRONLY | O_CREAT | O_TRUNC);
}

Result<UniqueFd> open_local_partial_for_append(const std::string& path) {
  return open_with(path, O_RDWR | O_APPEND | O_CREAT);
}

Result<void> cut_local_file(int fd, std::uint64_t length) {
  if (::ftruncate(fd, static_cast<off_t>(length)) != 0) return unexpected(os_error_text(errno));
  return {};
}

Result<void> cut_local_path(const std::string& path, std::uint64_t length) {
  auto opened = open_with(path, O_WRONLY);
  if (!opened) return unexpected(std::move(opened).error());
  return cut_local_file(opened->get(), length);
}

Result<void> write_local_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

Result<void> PartialWriteback::write(int fd, std::string_view bytes) {
  if (auto written = write_local_all(fd, bytes); !written) return written;
  unstarted_ += bytes.size();
  if (unstarted_ >= kEvery) {
    unstarted_ = 0;
    // Only a hint to the kernel: the full sync later reports any failure to write.
    static_cast<void>(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE));
  }
  return {};
}

std::uint64_t local_size_or_zero(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_size);
}

Result<void> sync_local_file(int fd) {
  if (::fsync(fd) != 0) return unexpected(os_error_text(errno));
  return {};
}

}  // namespace ombrel::transfers
