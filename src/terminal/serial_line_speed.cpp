#include "terminal/serial_line_speed.hpp"

#include <cerrno>
#include <string>

// Kernel headers only: this file must never see <termios.h> (see the header).
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "base/os_error.hpp"

namespace ombrel::terminal {
namespace {

int retry_ioctl(int fd, unsigned long request, termios2* attributes) {
  int result;
  do {
    result = ::ioctl(fd, request, attributes);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

Result<void> set_exact_line_speed(int fd, std::uint32_t bits_per_second) {
  const std::string asked = std::to_string(bits_per_second);
  termios2 before{};
  if (retry_ioctl(fd, TCGETS2, &before) != 0) {
    return unexpected("cannot set baud rate " + asked + ": " + os_error_text(errno));
  }
  termios2 attributes = before;
  // BOTHER in both speed fields: the numbers below are bits per second, not B-constants.
  attributes.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  attributes.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  attributes.c_ispeed = bits_per_second;
  attributes.c_ospeed = bits_per_second;
  if (retry_ioctl(fd, TCSETS2, &attributes) != 0) {
    return unexpected("cannot set baud rate " + asked + ": " + os_error_text(errno));
  }
  termios2 applied{};
  if (retry_ioctl(fd, TCGETS2, &applied) != 0) {
    return unexpected("cannot set baud rate " + asked + ": " + os_error_text(errno));
  }
  if (applied.c_ospeed != bits_per_second || applied.c_ispeed != bits_per_second) {
    // A refused open leaves the line as it found it.
    retry_ioctl(fd, TCSETS2, &before);
    return unexpected("unsupported baud rate " + asked + ": the port would run at " +
                      std::to_string(applied.c_ospeed) + " instead");
  }
  return {};
}

}  // namespace ombrel::terminal
