/*
 * Opens the proxied first hop of an SSH connection. open_proxy_tunnel checks both host names, then
 * calls connect_proxy_socket, where resolution and TCP connect share one deadline. It then runs
 * either the SOCKS5 or the HTTP CONNECT exchange on that socket. Every failure gets a prefix
 * naming the target and the proxy label. SOCKS5 steps go through write_step and read_step, each
 * bounded by limits.step. The HTTP path returns any bytes read past the proxy's reply, so the
 * caller can hand them on first.
 */
#include "ssh/proxy/proxy_client.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <tuple>

#include <asio/buffer.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/read.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/close_on_exec_sockets.hpp"
#include "base/run_within.hpp"
#include "ssh/host_name.hpp"
#include "ssh/name_resolution.hpp"
#include "ssh/proxy/proxy_http_wire.hpp"
#include "ssh/proxy/proxy_socks5_wire.hpp"

namespace ombrel::ssh {
namespace {

using asio::experimental::as_tuple;
using asio::ip::tcp;

// For a step S, the text is "S failed: " followed by error.message().
std::string step_failed(std::string_view step, const std::error_code& error) {
  std::string text(step);
  text += " failed: ";
  text += error.message();
  return text;
}

std::string step_timed_out(std::string_view step) {
  std::string text(step);
  text += " timed out";
  return text;
}

// async_write completes only when the whole buffer is written or an error occurs. The byte count
// is dropped because only the error matters.
asio::awaitable<std::error_code> write_all(tcp::socket& socket, asio::const_buffer bytes) {
  auto [error, written] = co_await asio::async_write(socket, bytes, as_tuple(asio::use_awaitable));
  co_return error;
}

// async_read fills the whole buffer, so a stream that ends early gives an error such as eof rather
// than a short read.
asio::awaitable<std::error_code> read_exactly(tcp::socket& socket, asio::mutable_buffer bytes) {
  auto [error, read] = co_await asio::async_read(socket, bytes, as_tuple(asio::use_awaitable));
  co_return error;
}

// One write of a SOCKS5 step, whole, within the step limit.
asio::awaitable<Result<void>> write_step(tcp::socket& socket, std::span<const std::uint8_t> bytes,
                                         std::string_view step, std::chrono::milliseconds limit) {
  auto write = write_all(socket, asio::buffer(bytes.data(), bytes.size()));
  // run_within gives an empty optional when the limit passes, and otherwise the operation's error
  // code. The two checks below tell these apart.
  auto error = co_await run_within(limit, std::move(write));
  if (!error) co_return unexpected(step_timed_out(step));
  if (*error) co_return unexpected(step_failed(step, *error));
  co_return Result<void>();
}

// One read of exactly `size` bytes within the step limit; an early end of stream fails.
asio::awaitable<Result<Bytes>> read_step(tcp::socket& socket, std::size_t size,
                                         std::string_view step, std::chrono::milliseconds limit) {
  Bytes bytes(size);
  auto read = read_exactly(socket, asio::buffer(bytes));
  auto error = co_await run_within(limit, std::move(read));
  if (!error) co_return unexpected(step_timed_out(step));
  if (*error) co_return unexpected(step_failed(step, *error));
  co_return bytes;
}

}  // namespace

asio::awaitable<Result<tcp::socket>> connect_proxy_socket(std::string host, std::uint16_t port,
                                                          ProxyLimits limits) {
  const std::string where = "proxy " + host + ":" + std::to_string(port) + " connect";
  // One deadline covers resolution and connect together, so limits.connect bounds their sum.
  // remaining() recomputes what is left at each use.
  const auto deadline = std::chrono::steady_clock::now() + limits.connect;
  // Clamped to at least 1 ms. For example, with a 15000 ms limit and resolution taking 15200 ms,
  // the difference is negative, and the connect gets 1 ms.
  const auto remaining = [&] {
    return std::max(std::chrono::milliseconds(1),
                    std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()));
  };
  const auto executor = co_await asio::this_coro::executor;
  auto resolving = resolve_within(std::move(host), port, remaining());
  auto resolved = co_await std::move(resolving);
  // No stop token is passed to resolve_within, so timed_out here can only come from the deadline.
  if (resolved.timed_out) co_return unexpected(where + " timed out");
  if (!resolved.error.empty()) co_return unexpected(where + " failed: " + resolved.error);
  tcp::socket socket(executor);
  auto connecting = connect_close_on_exec(socket, std::move(resolved.endpoints));
  auto connect_error = co_await run_within(remaining(), std::move(connecting));
  if (!connect_error) co_return unexpected(where + " timed out");
  if (*connect_error) co_return unexpected(where + " failed: " + connect_error->message());
  std::error_code nodelay_error;
  // The error_code overload does not throw. A failure is only logged, and the socket is returned
  // anyway.
  socket.set_option(tcp::no_delay(true), nodelay_error);
  if (nodelay_error) {
    const std::string line =
        "set_nodelay on proxy socket failed: " + nodelay_error.message() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  co_return std::move(socket);
}

asio::awaitable<Result<void>> open_socks5_tunnel(tcp::socket& socket, std::string target_host,
                                                 std::uint16_t target_port,
                                                 std::optional<std::string> username,
                                                 std::optional<std::string> password,
                                                 ProxyLimits limits) {
  // Credentials are offered only when both a username and a password are present.
  const bool with_credentials = username.has_value() && password.has_value();
  const Bytes greeting = socks5::greeting_request(with_credentials);
  if (auto sent = co_await write_step(socket, greeting, socks5::kGreetingWrite, limits.step);
      !sent) {
    co_return unexpected(std::move(sent).error());
  }
  auto greeting_reply =
      co_await read_step(socket, socks5::kGreetingReplySize, socks5::kGreetingRead, limits.step);
  if (!greeting_reply) co_return unexpected(std::move(greeting_reply).error());
  // The proxy's chosen method decides the next step. Only kUserPass adds the username/password
  // exchange below.
  auto auth = socks5::read_greeting_reply(*greeting_reply, with_credentials);
  if (!auth) co_return unexpected(std::move(auth).error());

  if (*auth == socks5::AuthStep::kUserPass) {
    auto request = socks5::userpass_request(*username, *password);
    if (!request) co_return unexpected(std::move(request).error());
    if (auto sent = co_await write_step(socket, *request, socks5::kUserPassWrite, limits.step);
        !sent) {
      co_return unexpected(std::move(sent).error());
    }
    auto reply = co_await read_step(socket, socks5::kUserPassReplySize, socks5::kUserPassReplyRead,
                                    limits.step);
    if (!reply) co_return unexpected(std::move(reply).error());
    if (auto accepted = socks5::read_userpass_reply(*reply); !accepted) {
      co_return unexpected(std::move(accepted).error());
    }
  }

  auto request = socks5::connect_request(target_host, target_port);
  if (!request) co_return unexpected(std::move(request).error());
  if (auto sent = co_await write_step(socket, *request, socks5::kConnectWrite, limits.step);
      !sent) {
    co_return unexpected(std::move(sent).error());
  }
  // The connect reply is read in parts: a fixed header, then the bound address, whose size and
  // step name the header decides, then for a domain the rest of it.
  auto header = co_await read_step(socket, socks5::kConnectReplyHeaderSize,
                                   socks5::kConnectReplyRead, limits.step);
  if (!header) co_return unexpected(std::move(header).error());
  auto bound = socks5::read_connect_reply_header(*header);
  if (!bound) co_return unexpected(std::move(bound).error());
  // The bound address is read only to consume it, so the socket's next bytes are the tunnel's
  // data.
  auto address = co_await read_step(socket, bound->size, bound->step, limits.step);
  if (!address) co_return unexpected(std::move(address).error());
  if (bound->length_prefixed) {
    // The name's length byte, then the name and the port.
    auto name = co_await read_step(socket, std::size_t{(*address)[0]} + 2, socks5::kReplyReadDomain,
                                   limits.step);
    if (!name) co_return unexpected(std::move(name).error());
  }
  co_return Result<void>();
}

asio::awaitable<Result<std::string>> open_http_connect_tunnel(
    tcp::socket& socket, std::string target_host, std::uint16_t target_port,
    std::optional<std::string> username, std::optional<std::string> password, ProxyLimits limits) {
  // connect_request may refuse the target or the credentials before anything is written.
  auto request = http_connect::connect_request(target_host, target_port, username, password);
  if (!request) co_return unexpected(std::move(request).error());
  auto write = write_all(socket, asio::buffer(*request));
  auto write_error = co_await run_within(limits.step, std::move(write));
  if (!write_error) co_return unexpected(std::string("proxy CONNECT write timed out"));
  if (*write_error) co_return unexpected(step_failed("proxy CONNECT write", *write_error));

  http_connect::ConnectResponseReader reader(std::move(target_host), target_port);
  std::array<char, http_connect::kReadChunk> chunk{};
  for (;;) {
    // Each read is bounded by limits.step on its own. A proxy that sends its answer slowly keeps
    // the loop going as long as every chunk arrives within the limit.
    auto read = socket.async_read_some(asio::buffer(chunk), as_tuple(asio::use_awaitable));
    auto outcome = co_await run_within(limits.step, std::move(read));
    if (!outcome) co_return unexpected(std::string("proxy CONNECT read timed out"));
    auto [read_error, size] = *outcome;
    // End of stream, or a zero-byte read without an error, before the reader finished means the
    // proxy sent no full response.
    if (read_error == asio::error::eof || (!read_error && size == 0)) {
      co_return unexpected(std::string("proxy closed connection before sending CONNECT response"));
    }
    if (read_error) co_return unexpected(step_failed("proxy CONNECT read", read_error));
    auto done = reader.feed(std::string_view(chunk.data(), size));
    if (!done) co_return unexpected(std::move(done).error());
    // feed yields true once the response is complete. Bytes past it become the tunnel's early
    // bytes.
    if (*done) co_return reader.take_early_bytes();
  }
}

asio::awaitable<Result<ProxyTunnel>> open_proxy_tunnel(ProxySpec proxy, std::string target_host,
                                                       std::uint16_t target_port,
                                                       ProxyLimits limits) {
  // Built before target_host and the proxy's credentials are moved into the tunnel calls.
  const std::string failed = "ssh connect " + target_host + ":" + std::to_string(target_port) +
                             " via " + proxy_label(proxy) + " failed: ";
  // Refused before the proxy hears anything of it.
  for (const std::string* host : {&proxy.host, &target_host}) {
    if (auto valid = check_host_name(*host); !valid) co_return unexpected(failed + valid.error());
  }
  // Each awaited call is named first: g++ 12 may destroy the temporaries of a co_await
  // expression twice.
  auto connecting = connect_proxy_socket(proxy.host, proxy.port, limits);
  auto socket = co_await std::move(connecting);
  if (!socket) co_return unexpected(failed + socket.error());
  // The tunnel takes the socket. The SOCKS5 path leaves early_bytes empty because it reads exact
  // sizes and never past the reply.
  ProxyTunnel tunnel{std::move(*socket), {}};
  // Any kind other than kSocks5 takes the HTTP CONNECT path.
  if (proxy.kind == ProxyKind::kSocks5) {
    auto opening = open_socks5_tunnel(tunnel.socket, std::move(target_host), target_port,
                                      std::move(proxy.username), std::move(proxy.password), limits);
    auto opened = co_await std::move(opening);
    if (!opened) co_return unexpected(failed + opened.error());
  } else {
    auto opening =
        open_http_connect_tunnel(tunnel.socket, std::move(target_host), target_port,
                                 std::move(proxy.username), std::move(proxy.password), limits);
    auto opened = co_await std::move(opening);
    if (!opened) co_return unexpected(failed + opened.error());
    tunnel.early_bytes = std::move(*opened);
  }
  co_return std::move(tunnel);
}

}  // namespace ombrel::ssh
