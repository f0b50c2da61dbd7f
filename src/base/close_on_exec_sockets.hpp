#pragma once

// Sockets that are close-on-exec from their first moment. Asio 1.22 creates sockets with a
// plain socket() and accepts with accept(), so a program started meanwhile (by another
// thread, or by a library that hands its children every descriptor) would hold a forward's
// listener or one of its connections open for as long as it runs. Every socket the core
// opens, accepts or connects goes through here; child starts close the rest anyway
// (spawn_setup.hpp, inherited_descriptors.hpp).

#include <system_error>
#include <tuple>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/local/stream_protocol.hpp>
#include <unistd.h>

namespace ombrel {

namespace close_on_exec_detail {
// A new socket descriptor, or -1 with `error` set.
int new_socket(int family, int type, int protocol, std::error_code& error);
}  // namespace close_on_exec_detail

// Closes `socket` (an Asio socket or acceptor) and opens it anew for `protocol`.
template <class Socket>
std::error_code open_close_on_exec(Socket& socket, const typename Socket::protocol_type& protocol) {
  std::error_code error;
  socket.close(error);
  const int fd = close_on_exec_detail::new_socket(protocol.family(), protocol.type(),
                                                  protocol.protocol(), error);
  if (fd < 0) return error;
  socket.assign(protocol, fd, error);
  if (error) ::close(fd);
  return error;
}

// The next connection of `acceptor`, as async_accept gives it (on the acceptor's executor).
// Leaves the acceptor in non-blocking mode.
asio::awaitable<std::tuple<std::error_code, asio::ip::tcp::socket>> accept_close_on_exec(
    asio::ip::tcp::acceptor& acceptor);

// Each address in turn until one connects, as asio::async_connect does: the last failure,
// or asio::error::not_found for no address; a cancelled attempt ends the walk.
asio::awaitable<std::error_code> connect_close_on_exec(
    asio::ip::tcp::socket& socket, std::vector<asio::ip::tcp::endpoint> endpoints);

// A connected pair of local stream sockets, as asio::local::connect_pair makes.
std::error_code connect_pair_close_on_exec(asio::local::stream_protocol::socket& first,
                                           asio::local::stream_protocol::socket& second);

}  // namespace ombrel
