#pragma once

// The proxy clients that carry the first hop of an SSH connection: a TCP connection to the
// proxy, then a SOCKS5 or HTTP CONNECT tunnel through it to the SSH server. Each network
// step is bounded on its own; nothing is retried here.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "base/app_error.hpp"
#include "ssh/proxy/proxy_spec.hpp"

namespace ombrel::ssh {

struct ProxyLimits {
  std::chrono::milliseconds connect{15000};  // TCP connect to the proxy
  std::chrono::milliseconds step{15000};     // each protocol write or read
};

// A connection to the target through the proxy. `early_bytes` are what the proxy sent past
// the end of its answer (an HTTP proxy may pass on the server's first bytes in the same
// read): they come before anything read later from the socket.
struct ProxyTunnel {
  asio::ip::tcp::socket socket;
  std::string early_bytes;
};

// "proxy <host>:<port> connect timed out" / "... connect failed: <cause>". TCP no-delay is
// set on the socket; a failure to set it is only reported on standard error.
asio::awaitable<Result<asio::ip::tcp::socket>> connect_proxy_socket(std::string host,
                                                                    std::uint16_t port,
                                                                    ProxyLimits limits = {});

// Turns `socket` into a tunnel to the target (RFC 1928, RFC 1929).
asio::awaitable<Result<void>> open_socks5_tunnel(asio::ip::tcp::socket& socket,
                                                 std::string target_host, std::uint16_t target_port,
                                                 std::optional<std::string> username,
                                                 std::optional<std::string> password,
                                                 ProxyLimits limits = {});

// Turns `socket` into a tunnel to the target; the value is the tunnel's early bytes.
asio::awaitable<Result<std::string>> open_http_connect_tunnel(asio::ip::tcp::socket& socket,
                                                              std::string target_host,
                                                              std::uint16_t target_port,
                                                              std::optional<std::string> username,
                                                              std::optional<std::string> password,
                                                              ProxyLimits limits = {});

// The proxied path up to the handshake: connect to `proxy` and open its tunnel to the
// target. Failures read "ssh connect <host>:<port> via <label> failed: <cause>".
asio::awaitable<Result<ProxyTunnel>> open_proxy_tunnel(ProxySpec proxy, std::string target_host,
                                                       std::uint16_t target_port,
                                                       ProxyLimits limits = {});

}  // namespace ombrel::ssh
