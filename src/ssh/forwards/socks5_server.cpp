/*
 * Serves one connection to a dynamic forward. It reads the SOCKS5 handshake in the exact sizes the
 * Handshake asks for, writes whatever each event requests, and stops at the first failure or at
 * the target. It then opens a direct-tcpip channel through the session with a duplicate of the
 * client socket. Every read and write is bounded by limits.socks_step. A failure ends only this
 * connection, after it is reported as a forward line.
 */
#include "ssh/forwards/socks5_server.hpp"

#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <unistd.h>

#include "base/app_error.hpp"
#include "base/as_tuple.hpp"
#include "base/run_within.hpp"
#include "ssh/forwards/forward_log.hpp"
#include "ssh/forwards/socks5_server_wire.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {
namespace {

using asio::ip::tcp;

asio::awaitable<std::error_code> read_exact(tcp::socket& socket,
                                            std::vector<std::uint8_t>& buffer) {
  // async_read returns only once the whole buffer is filled or an error occurs. kAsTuple turns
  // errors into values instead of exceptions.
  auto [error, n] = co_await asio::async_read(socket, asio::buffer(buffer), kAsTuple);
  co_return error;
}

asio::awaitable<std::error_code> write_all(tcp::socket& socket, const std::string& bytes) {
  auto [error, n] = co_await asio::async_write(socket, asio::buffer(bytes), kAsTuple);
  co_return error;
}

asio::awaitable<Result<void>> socks5_read_exact(tcp::socket& socket,
                                                std::vector<std::uint8_t>& buffer,
                                                std::string_view label,
                                                std::chrono::milliseconds limit) {
  // A zero-byte step, such as a method count of 0 or an empty domain, reads nothing and succeeds,
  // so the handshake still receives an empty span.
  if (buffer.empty()) co_return Result<void>{};
  auto outcome = co_await run_within(limit, read_exact(socket, buffer));
  // An empty outcome from run_within means the limit expired before the read completed.
  if (!outcome) co_return unexpected("socks5 " + std::string(label) + " read timed out");
  if (*outcome) {
    co_return unexpected("socks5 " + std::string(label) + " read failed: " + outcome->message());
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> socks5_write_all(tcp::socket& socket, const std::string& bytes,
                                               std::string_view label,
                                               std::chrono::milliseconds limit) {
  auto outcome = co_await run_within(limit, write_all(socket, bytes));
  if (!outcome) co_return unexpected("socks5 " + std::string(label) + " write timed out");
  if (*outcome) {
    co_return unexpected("socks5 " + std::string(label) + " write failed: " + outcome->message());
  }
  co_return Result<void>{};
}

// The handshake up to the request: the target, or the connection's failure.
asio::awaitable<Result<socks5_server::Target>> read_request(tcp::socket& client,
                                                            const ForwardLimits& limits) {
  socks5_server::Handshake handshake;
  std::vector<std::uint8_t> buffer;
  for (;;) {
    // Each step reads exactly the size the handshake asks for next, resizing the buffer to match.
    buffer.assign(handshake.want(), 0);
    auto read = co_await socks5_read_exact(client, buffer, handshake.label(), limits.socks_step);
    socks5_server::Event event =
        read ? handshake.feed(buffer) : handshake.read_failed(std::move(read).error());
    if (!event.write.empty()) {
      auto written =
          co_await socks5_write_all(client, event.write, event.write_label, limits.socks_step);
      // A failed write ends the connection only when the event requires success, which is the
      // method selection. A failed error reply is ignored, and the event's own failure is returned
      // below.
      if (!written && event.write_must_succeed) co_return unexpected(std::move(written).error());
    }
    if (event.failure) co_return unexpected(std::move(*event.failure));
    // The loop exits only through a failure or a target. Every other event just sets up the next
    // read.
    if (event.target) co_return std::move(*event.target);
  }
}

asio::awaitable<Result<void>> serve(tcp::socket& client, std::shared_ptr<SshSession> session,
                                    std::stop_token stop, const ForwardLimits& limits) {
  auto target = co_await read_request(client, limits);
  if (!target) co_return unexpected(std::move(target).error());
  const std::string where = target->host + ":" + std::to_string(target->port);
  // The bridge takes a second descriptor of the connection: this one stays for the error
  // reply when the open fails.
  UniqueFd bridged(::dup(client.native_handle()));
  if (!bridged) co_return unexpected("direct-tcpip to " + where + " failed: dup failed");
  auto opened = co_await session->handle->open_forward(
      target->host, target->port, std::move(bridged), limits.channel_open, std::move(stop),
      socks5_server::reply(socks5_server::kSucceeded));
  if (opened) co_return Result<void>{};
  const bool timed_out = opened.error() == kTunnelOpenTimedOut;
  const std::uint8_t rep = socks5_server::reply_for_open_failure(opened.error(), timed_out);
  // The outcome of the error reply is discarded, because the open failure is what gets reported.
  static_cast<void>(co_await socks5_write_all(client, socks5_server::reply(rep), "error reply",
                                              limits.socks_step));
  if (timed_out) co_return unexpected("direct-tcpip to " + where + " timed out");
  co_return unexpected("direct-tcpip to " + where + " failed: " + opened.error());
}

}  // namespace

asio::awaitable<void> serve_socks5_connection(tcp::socket client,
                                              std::shared_ptr<SshSession> session,
                                              std::stop_token stop, ForwardLimits limits) {
  std::error_code ignored;
  // Failing to disable Nagle's algorithm is ignored, since the connection works either way.
  client.set_option(tcp::no_delay(true), ignored);
  auto served = co_await serve(client, std::move(session), std::move(stop), limits);
  if (!served) {
    report_forward_line("socks5 connection ended: " +
                        format_app_error(parse_app_error(served.error())));
  }
  // The descriptor is closed whatever the outcome. After a successful open, the duplicate keeps
  // the socket alive for the bridge.
  client.close(ignored);
}

}  // namespace ombrel::ssh
