/*
 * Joins a server-opened forwarded-tcpip channel to a local TCP connection. It resolves and
 * connects to the forward's target, then hands the connected descriptor to the session handle
 * under the bridge id. On any failure it logs one line and attaches an empty descriptor, so the
 * handle still gets an answer for that bridge id.
 */
#include "ssh/forwards/forwarded_tcpip.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/as_tuple.hpp"
#include "base/close_on_exec_sockets.hpp"
#include "ssh/forwards/forward_log.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {
namespace {

using asio::ip::tcp;

// Each resolved address in turn; an IP literal resolves to itself. No limit of our own: the
// system's connect time-out applies.
asio::awaitable<Result<UniqueFd>> connect_target(const std::string& host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  const std::string failed = "connect " + host + ":" + std::to_string(port) + " failed: ";
  tcp::resolver resolver(executor);
  auto [resolve_error, endpoints] =
      co_await resolver.async_resolve(host, std::to_string(port), kAsTuple);
  if (resolve_error) co_return unexpected(failed + resolve_error.message());
  tcp::socket socket(executor);
  const std::error_code connect_error = co_await connect_close_on_exec(
      socket, std::vector<tcp::endpoint>(endpoints.begin(), endpoints.end()));
  if (connect_error) co_return unexpected(failed + connect_error.message());
  std::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  UniqueFd fd(socket.release(ignored));
  // If the release fails, fd is empty and its error is in `ignored`, which is reused here for the
  // message.
  if (!fd) co_return unexpected(failed + ignored.message());
  co_return fd;
}

}  // namespace

asio::awaitable<void> bridge_forwarded_tcpip(std::shared_ptr<SshSession> session,
                                             std::uint64_t bridge_id, std::string target_host,
                                             std::uint16_t target_port) {
  auto connected = co_await connect_target(target_host, target_port);
  if (!connected) {
    report_forward_line("forwarded-tcpip proxy ended: " + connected.error());
    session->handle->attach_forwarded(bridge_id, UniqueFd());
    co_return;
  }
  session->handle->attach_forwarded(bridge_id, std::move(*connected));
}

}  // namespace ombrel::ssh
