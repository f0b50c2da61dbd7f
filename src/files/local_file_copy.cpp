#include "files/local_file_copy.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "files/copied_permissions.hpp"

namespace ombrel::files {
namespace {

constexpr const char* kNotRegular =
    "the source path is neither a regular file nor a symlink to a regular file";
constexpr const char* kDestinationNotRegular =
    "the destination path is neither a regular file nor a symlink to a regular file";

// Moves the rest of `from` into `to` by the kernel; the errno of a failure, else 0.
int pump(int from, int to) {
  while (true) {
    const ssize_t moved = ::sendfile(to, from, nullptr, 1 << 30);
    if (moved == 0) return 0;
    if (moved < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
  }
}

}  // namespace

Result<void> copy_local_file(const std::string& src, const std::string& dest) {
  const auto failed = [&](const std::string& why) -> Result<void> {
    return unexpected("copy " + src + " \u2192 " + dest + " failed: " + why);
  };
  // Neither end may be a FIFO or a device: opening one could wait for a peer for ever, and
  // this copy runs on the thread that answers every later command.
  auto in_fd = open_regular_file(src, O_RDONLY);
  if (!in_fd) {
    if (in_fd.error() == FileRefusal::kNotRegularFile) return failed(kNotRegular);
    return failed(file_error_text(in_fd.error()));
  }
  const UniqueFd in(*in_fd);
  struct stat source {};
  if (::fstat(in.get(), &source) != 0) return failed(os_error_text(errno));
  const mode_t permissions = source.st_mode & kCopiedPermissionBits;

  auto out_fd = open_regular_file(dest, O_WRONLY | O_CREAT, permissions);
  if (!out_fd) {
    if (out_fd.error() == FileRefusal::kNotRegularFile) return failed(kDestinationNotRegular);
    return failed(file_error_text(out_fd.error()));
  }
  const UniqueFd out(*out_fd);
  struct stat target {};
  if (::fstat(out.get(), &target) != 0) return failed(os_error_text(errno));
  if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
    return unexpected(std::string(kSamePathMessage));
  }
  if (::ftruncate(out.get(), 0) != 0) return failed(os_error_text(errno));
  if (const int error = pump(in.get(), out.get()); error != 0) return failed(os_error_text(error));
  if (::fchmod(out.get(), permissions) != 0) return failed(os_error_text(errno));
  return {};
}

}  // namespace ombrel::files
