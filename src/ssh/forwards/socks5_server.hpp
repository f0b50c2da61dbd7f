#pragma once

// One connection to a dynamic forward: the SOCKS5 handshake (socks5_server_wire.hpp), each
// read and write within limits.socks_step, the direct-tcpip open through the session, then
// the session's thread carries the bytes. A failure ends only this connection, with
// "socks5 connection ended: <error>" on standard error.

#include <memory>
#include <stop_token>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "ssh/forwards/forward_limits.hpp"

namespace ombrel::ssh {

struct SshSession;

asio::awaitable<void> serve_socks5_connection(asio::ip::tcp::socket client,
                                              std::shared_ptr<SshSession> session,
                                              std::stop_token stop, ForwardLimits limits);

}  // namespace ombrel::ssh
