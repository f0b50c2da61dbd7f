/*
 * Creates, accepts and connects sockets with SOCK_CLOEXEC set by the creating system call itself,
 * then hands the raw descriptors to Asio objects. Whenever Asio refuses to adopt a descriptor, the
 * code here closes that descriptor itself.
 */
#include "base/close_on_exec_sockets.hpp"

#include <cerrno>

#include <sys/socket.h>
#include <unistd.h>

#include "base/as_tuple.hpp"

namespace ombrel {
namespace {

// Errors carry Asio's system category so they match the errors Asio itself returns.
std::error_code socket_error_code(int number) {
  return {number, asio::error::get_system_category()};
}

}  // namespace

namespace close_on_exec_detail {

int new_socket(int family, int type, int protocol, std::error_code& error) {
  const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) error = socket_error_code(errno);
  return fd;
}

}  // namespace close_on_exec_detail

asio::awaitable<std::tuple<std::error_code, asio::ip::tcp::socket>> accept_close_on_exec(
    asio::ip::tcp::acceptor& acceptor) {
  asio::ip::tcp::socket client(acceptor.get_executor());
  std::error_code error;
  // The protocol is taken from the acceptor's own address, so the new socket is assigned the
  // matching IPv4 or IPv6 protocol.
  const asio::ip::tcp protocol = acceptor.local_endpoint(error).protocol();
  // A connection reset between the wake-up and the accept must not block the thread.
  if (!error && !acceptor.non_blocking()) acceptor.non_blocking(true, error);
  while (!error) {
    // Accept is tried before any wait, so a connection already queued is taken at once; EAGAIN
    // leads to an asynchronous wait for readability and another try.
    const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      client.assign(protocol, fd, error);
      if (error) ::close(fd);
      break;
    }
    // A connection aborted before it was accepted is skipped, and the loop tries the next one.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      error = socket_error_code(errno);
      break;
    }
    std::tie(error) = co_await acceptor.async_wait(asio::ip::tcp::acceptor::wait_read, kAsTuple);
  }
  co_return std::make_tuple(error, std::move(client));
}

asio::awaitable<std::error_code> connect_close_on_exec(
    asio::ip::tcp::socket& socket, std::vector<asio::ip::tcp::endpoint> endpoints) {
  std::error_code last = asio::error::not_found;
  for (const asio::ip::tcp::endpoint& endpoint : endpoints) {
    // Each endpoint gets a freshly opened socket, since its address family may differ from the
    // previous one.
    last = open_close_on_exec(socket, endpoint.protocol());
    if (last) continue;
    std::tie(last) = co_await socket.async_connect(endpoint, kAsTuple);
    if (!last) co_return last;
    // A cancellation stops the walk instead of moving on to the next address.
    if (last == asio::error::operation_aborted) break;
  }
  std::error_code ignored;
  // The socket is left closed after every failure.
  socket.close(ignored);
  co_return last;
}

std::error_code connect_pair_close_on_exec(asio::local::stream_protocol::socket& first,
                                           asio::local::stream_protocol::socket& second) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return socket_error_code(errno);
  std::error_code error;
  first.assign(asio::local::stream_protocol(), ends[0], error);
  if (error) {
    ::close(ends[0]);
    ::close(ends[1]);
    return error;
  }
  second.assign(asio::local::stream_protocol(), ends[1], error);
  // Once `first` owns ends[0], closing `first` releases it, so only ends[1] is closed by hand.
  if (error) {
    ::close(ends[1]);
    std::error_code ignored;
    first.close(ignored);
    return error;
  }
  return {};
}

}  // namespace ombrel
