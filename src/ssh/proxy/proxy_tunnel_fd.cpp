#include "ssh/proxy/proxy_tunnel_fd.hpp"

#include <array>
#include <memory>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fcntl.h>

#include "base/close_on_exec_sockets.hpp"

namespace ombrel::ssh {
namespace {

using asio::experimental::as_tuple;
using asio::ip::tcp;
using local = asio::local::stream_protocol;

constexpr std::size_t kPumpChunk = 32768;

struct Pump {
  Pump(tcp::socket remote_socket, local::socket near_socket)
      : remote(std::move(remote_socket)), near(std::move(near_socket)) {}

  tcp::socket remote;
  local::socket near;

  // A failed direction takes the other one down with it.
  void abort() {
    std::error_code ignored;
    remote.close(ignored);
    near.close(ignored);
  }
};

template <class From, class To>
asio::awaitable<void> copy(std::shared_ptr<Pump> pump, From& from, To& to, std::string first) {
  if (!first.empty()) {
    auto [error, n] =
        co_await asio::async_write(to, asio::buffer(first), as_tuple(asio::use_awaitable));
    if (error) {
      pump->abort();
      co_return;
    }
  }
  std::array<char, kPumpChunk> chunk{};
  for (;;) {
    auto [read_error, n] =
        co_await from.async_read_some(asio::buffer(chunk), as_tuple(asio::use_awaitable));
    if (n > 0) {
      auto [write_error, written] = co_await asio::async_write(to, asio::buffer(chunk.data(), n),
                                                               as_tuple(asio::use_awaitable));
      if (write_error) {
        pump->abort();
        co_return;
      }
    }
    if (read_error == asio::error::eof) {
      std::error_code ignored;
      to.shutdown(asio::socket_base::shutdown_send, ignored);
      co_return;
    }
    if (read_error) {
      pump->abort();
      co_return;
    }
  }
}

}  // namespace

Result<int> tunnel_descriptor(ProxyTunnel tunnel) {
  std::error_code error;
  if (tunnel.early_bytes.empty()) {
    const int fd = tunnel.socket.release(error);
    if (error) return unexpected("tunnel handover failed: " + error.message());
    // The runtime left the socket non-blocking; the new owner expects a plain one.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
  }
  const auto executor = tunnel.socket.get_executor();
  local::socket near(executor);
  local::socket far(executor);
  error = connect_pair_close_on_exec(near, far);
  if (error) return unexpected("tunnel handover failed: " + error.message());
  const int fd = far.release(error);
  if (error) return unexpected("tunnel handover failed: " + error.message());
  auto pump = std::make_shared<Pump>(std::move(tunnel.socket), std::move(near));
  // One strand for both directions: each socket is read by one and written by the other.
  const auto strand = asio::make_strand(executor);
  asio::co_spawn(strand, copy(pump, pump->remote, pump->near, std::move(tunnel.early_bytes)),
                 asio::detached);
  asio::co_spawn(strand, copy(pump, pump->near, pump->remote, std::string()), asio::detached);
  return fd;
}

}  // namespace ombrel::ssh
