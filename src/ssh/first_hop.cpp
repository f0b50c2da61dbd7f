/*
 * Opens the transport of a connection's first hop and runs the SSH handshake over it. Without a
 * proxy it connects directly. With a proxy it opens a tunnel to the target's host and port and
 * hands the tunnel's file descriptor to SessionActor::connect_through. Each failure comes back as
 * the error of the result.
 */
#include "ssh/first_hop.hpp"

#include "ssh/proxy/proxy_tunnel_fd.hpp"

namespace ombrel::ssh {

asio::awaitable<Result<std::unique_ptr<SessionActor>>> connect_first_hop(FirstHopRequest request) {
  // Each awaited call is named first: g++ 12 may destroy the temporaries of a co_await
  // expression twice.
  if (!request.proxy) {
    auto direct = SessionActor::connect(std::move(request.target), std::move(request.verifier),
                                        request.timings, std::move(request.cancel));
    co_return co_await std::move(direct);
  }
  // Computed once because it names the proxy both in the descriptor error below and in the
  // handshake over the tunnel.
  const std::string label = proxy_label(*request.proxy);
  auto opening = open_proxy_tunnel(*request.proxy, request.target.host, request.target.port,
                                   request.proxy_limits);
  auto tunnel = co_await std::move(opening);
  if (!tunnel) co_return unexpected(std::move(tunnel).error());
  auto fd = tunnel_descriptor(std::move(*tunnel));
  if (!fd) {
    co_return unexpected("ssh connect " + request.target.host + ":" +
                         std::to_string(request.target.port) + " via " + label +
                         " failed: " + fd.error());
  }
  auto handshake = SessionActor::connect_through(*fd, label, std::move(request.target),
                                                 std::move(request.verifier), request.timings,
                                                 std::move(request.cancel));
  co_return co_await std::move(handshake);
}

}  // namespace ombrel::ssh
