#include "ssh/tcp_connect.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 100));
}

// Connects one address; 0 when connected, else an errno value (ETIMEDOUT for the deadline).
int connect_one(const addrinfo& address, Clock::time_point deadline, const std::stop_token& stop,
                int& fd_out) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) return errno;
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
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
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    ::close(fd);
    return error;
  }
  fd_out = fd;
  return 0;
}

}  // namespace

TcpConnectOutcome connect_tcp(const std::string& host, std::uint16_t port,
                              Clock::time_point deadline, std::stop_token stop) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int resolved = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (resolved != 0) {
    return {-1, false, "failed to resolve " + host + ": " + ::gai_strerror(resolved)};
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

  int last_error = ECONNREFUSED;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    int fd = -1;
    const int error = connect_one(*address, deadline, stop, fd);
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
