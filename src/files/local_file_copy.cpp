#include "files/local_file_copy.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "files/copied_permissions.hpp"

namespace ombrel::files {
namespace {

constexpr const char* kNotRegular =
    "the source path is neither a regular file nor a symlink to a regular file";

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
  const int in_fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in_fd < 0) return failed(os_error_text(errno));
  UniqueFd in(in_fd);
  struct stat source {};
  if (::fstat(in_fd, &source) != 0) return failed(os_error_text(errno));
  if (!S_ISREG(source.st_mode)) return failed(kNotRegular);
  const mode_t permissions = source.st_mode & kCopiedPermissionBits;

  const int out_fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, permissions);
  if (out_fd < 0) return failed(os_error_text(errno));
  UniqueFd out(out_fd);
  struct stat target {};
  if (::fstat(out_fd, &target) != 0) return failed(os_error_text(errno));
  if (target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
    return unexpected(std::string(kSamePathMessage));
  }
  if (::ftruncate(out_fd, 0) != 0) return failed(os_error_text(errno));
  if (const int error = pump(in_fd, out_fd); error != 0) return failed(os_error_text(error));
  if (::fchmod(out_fd, permissions) != 0) return failed(os_error_text(errno));
  return {};
}

}  // namespace ombrel::files
