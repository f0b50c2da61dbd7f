/*
 * Opens and configures a serial device and writes to it against a deadline. open_serial_port
 * applies raw mode and the line settings through termios, leaves the speed to
 * set_exact_line_speed, then flushes and returns a blocking descriptor. write_serial_within
 * switches that descriptor to non-blocking for its duration. It alternates write() and poll()
 * until every byte is queued, then watches the driver's output queue until it empties, all against
 * one deadline.
 */
#include "terminal/serial_port.hpp"

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "terminal/serial_line_speed.hpp"

namespace ombrel::terminal {
namespace {

using Clock = std::chrono::steady_clock;

// Any count other than 5, 6 or 7 falls back to eight data bits.
tcflag_t character_size(std::uint8_t data_bits) {
  switch (data_bits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

void apply_line_settings(termios& attributes, const SerialLineSettings& settings) {
  cfmakeraw(&attributes);
  // CLOCAL ignores the modem control lines and CREAD enables the receiver. The size, parity, stop
  // and hardware-flow bits are then cleared so only the requested ones remain.
  attributes.c_cflag |= CLOCAL | CREAD;
  attributes.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  attributes.c_cflag |= character_size(settings.data_bits);
  if (settings.parity != SerialParity::kNone) attributes.c_cflag |= PARENB;
  if (settings.parity == SerialParity::kOdd) attributes.c_cflag |= PARODD;
  // Any stop_bits other than 2 gives one stop bit.
  if (settings.stop_bits == 2) attributes.c_cflag |= CSTOPB;
  attributes.c_iflag &= ~(IXON | IXOFF | IXANY);
  switch (settings.flow_control) {
    case SerialFlowControl::kSoftware:
      attributes.c_iflag |= IXON | IXOFF;
      break;
    case SerialFlowControl::kHardware:
      attributes.c_cflag |= CRTSCTS;
      break;
    case SerialFlowControl::kNone:
      break;
  }
  // A blocking read waits for at least one byte and uses no inter-byte timer.
  attributes.c_cc[VMIN] = 1;
  attributes.c_cc[VTIME] = 0;
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // The result is clamped to 0, which makes poll() return at once instead of waiting without end
  // on a negative timeout.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Sets O_NONBLOCK for one write and restores the descriptor's flags after it. The reader's
// clone shares the flags, which does not matter to it: it reads only after poll() says so.
class NonBlockingWhile {
 public:
  explicit NonBlockingWhile(int fd) : fd_(fd), flags_(::fcntl(fd, F_GETFL)) {
    // When F_GETFL fails, flags_ is negative and the descriptor's flags are left alone both here
    // and in the destructor.
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
  }
  ~NonBlockingWhile() {
    if (flags_ >= 0) ::fcntl(fd_, F_SETFL, flags_);
  }
  NonBlockingWhile(const NonBlockingWhile&) = delete;
  NonBlockingWhile& operator=(const NonBlockingWhile&) = delete;

 private:
  int fd_;
  int flags_;
};

}  // namespace

Result<UniqueFd> open_serial_port(const std::string& path, std::uint32_t baud_rate,
                                  const SerialLineSettings& settings) {
  // O_NONBLOCK keeps open() from waiting for carrier; it is cleared again once the line is set up.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return unexpected(os_error_text(errno));
  termios attributes{};
  if (::tcgetattr(fd.get(), &attributes) != 0) return unexpected(os_error_text(errno));
  // The speed bits are left as they are here; the exact speed is set on its own below.
  apply_line_settings(attributes, settings);
  if (::tcsetattr(fd.get(), TCSANOW, &attributes) != 0) return unexpected(os_error_text(errno));
  if (auto speed = set_exact_line_speed(fd.get(), baud_rate); !speed) {
    return unexpected(std::move(speed.error()));
  }
  // Discards anything received or queued before the line had its settings.
  if (::tcflush(fd.get(), TCIOFLUSH) != 0) return unexpected(os_error_text(errno));
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return unexpected(os_error_text(errno));
  }
  return fd;
}

Result<void> write_serial_within(int fd, std::string_view bytes, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  NonBlockingWhile non_blocking(fd);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    // A write of zero bytes falls through to the deadline check, the same as EAGAIN.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) return unexpected(os_error_text(errno));
    // A port may claim room it then refuses; the deadline alone decides.
    if (Clock::now() >= deadline) return unexpected(std::string("timed out"));
    pollfd wanted{.fd = fd, .events = POLLOUT, .revents = 0};
    // EINTR and a ready descriptor both loop back to retry the write.
    const int ready = ::poll(&wanted, 1, remaining_ms(deadline));
    if (ready < 0 && errno != EINTR) return unexpected(os_error_text(errno));
    if (ready == 0) return unexpected(std::string("timed out"));
  }
  // tcdrain() would wait without a limit; the output queue is watched instead.
  for (;;) {
    int queued = 0;
    // A failing TIOCOUTQ is taken as drained. Example: with a 200 ms limit and 150 ms spent
    // writing, the queue is checked every 5 ms for about 50 ms more before "timed out".
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) return {};
    if (Clock::now() >= deadline) return unexpected(std::string("timed out"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace ombrel::terminal
