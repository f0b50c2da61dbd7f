/*
 * Probes a proxy. It parses the JSON spec, opens a tunnel to host:port with two 15-second limits
 * passed through scaled_limit, then reads through the tunnel until a line feed and returns the
 * text. Each failure becomes an AppError: a spec that does not parse, a tunnel that fails to open,
 * or a read that does not finish within kLineLimit.
 */
#include "commands/proxy_probe_command.hpp"

#include <array>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "base/run_within.hpp"
#include "base/time_limits.hpp"
#include "ssh/proxy/proxy_client.hpp"

namespace ombrel::commands {
namespace {

constexpr std::chrono::milliseconds kLineLimit{5000};

// Reads on until a line feed or the end of the stream.
asio::awaitable<std::string> read_line(ssh::ProxyTunnel& tunnel) {
  // Bytes the tunnel already holds start the line, so data that arrived with the tunnel's opening
  // is not lost.
  std::string line = std::move(tunnel.early_bytes);
  std::array<char, 256> chunk{};
  while (line.find('\n') == std::string::npos) {
    auto [error, n] = co_await tunnel.socket.async_read_some(
        asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
    // Appends before checking the error, because a read can deliver bytes together with an error
    // such as end of stream. The result may therefore lack a line feed, or carry up to a chunk's
    // worth past it.
    line.append(chunk.data(), n);
    if (error) break;
  }
  co_return line;
}

}  // namespace

asio::awaitable<Expected<std::string, AppError>> test_proxy_tunnel(Json proxy, std::string host,
                                                                   std::uint16_t port) {
  auto spec = ssh::deserialize_proxy_spec(proxy);
  if (!spec) co_return unexpected(parse_app_error(spec.error()));
  const ssh::ProxyLimits limits{scaled_limit(std::chrono::seconds(15)),
                                scaled_limit(std::chrono::seconds(15))};
  auto opening = ssh::open_proxy_tunnel(std::move(*spec), std::move(host), port, limits);
  auto tunnel = co_await std::move(opening);
  if (!tunnel) co_return unexpected(parse_app_error(tunnel.error()));
  auto reading = read_line(*tunnel);
  // Only the line read is bounded here; the tunnel's own opening is bounded by the limits given
  // above.
  auto line = co_await run_within(kLineLimit, std::move(reading));
  if (!line) co_return unexpected(parse_app_error("no line through the tunnel"));
  co_return std::move(*line);
}

}  // namespace ombrel::commands
