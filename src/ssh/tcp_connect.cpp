/*
 * Tries each resolved address in turn with a non-blocking connect, polled in slices of at most 100
 * ms so that both the deadline and the stop token are seen promptly. The first address that
 * connects is handed back as a blocking, no-delay socket. A stop or a passed deadline ends the
 * whole attempt as timed out. Any other failure moves on to the next address, keeping its errno
 * for the final message.
 */
#include "ssh/tcp_connect.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;

// Clamps each poll wait to 0..100 ms: with 350 ms left the poll waits 100, and with the deadline
// passed it returns at once.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 100));
}

// Connects one address; 0 when connected, else an errno value (ETIMEDOUT for the deadline).
int connect_one(const asio::ip::tcp::endpoint& address, Clock::time_point deadline,
                const std::stop_token& stop, int& fd_out) {
  const int fd = ::socket(address.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          IPPROTO_TCP);
  if (fd < 0) return errno;
  // EINPROGRESS is the normal answer of a non-blocking connect; the real outcome is read from
  // SO_ERROR once poll reports the socket writable.
  if (::connect(fd, address.data(), address.size()) != 0 && errno != EINPROGRESS) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  for (;;) {
    if (stop.stop_requested() || Clock::now() >= deadline) {
      ::close(fd);
      return ETIMEDOUT;
    }
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready < 0 && errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    if (ready > 0) break;
  }
  int error = 0;
  socklen_t length = sizeof error;
  // Writable only means the attempt finished; SO_ERROR says whether it succeeded, for example
  // ECONNREFUSED.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  fd_out = fd;
  return 0;
}

}  // namespace

TcpConnectOutcome connect_tcp(const Endpoints& addresses, Clock::time_point deadline,
                              std::stop_token stop) {
  // An empty address list ends with this error's text.
  int last_error = ECONNREFUSED;
  for (const asio::ip::tcp::endpoint& address : addresses) {
    int fd = -1;
    const int error = connect_one(address, deadline, stop, fd);
    // An ETIMEDOUT reported before the deadline, with no stop, is an ordinary failure of this
    // address and moves on to the next one.
    if (error == ETIMEDOUT && (stop.stop_requested() || Clock::now() >= deadline)) {
      return {-1, true, {}};
    }
    if (error != 0) {
      last_error = error;
      continue;
    }
    // Interactive traffic: no Nagle delay. A failure only costs latency.
    const int on = 1;
    static_cast<void>(::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on));
    // libssh expects a blocking socket, as it leaves its own after connecting.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {fd, false, {}};
  }
  return {-1, false, std::strerror(last_error)};
}

}  // namespace ombrel::ssh
