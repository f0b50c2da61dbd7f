#pragma once

// The listeners of local and dynamic forwards and what they do with each connection: a local
// forward joins it to a direct-tcpip channel to its fixed target, a dynamic one serves it as
// a SOCKS5 proxy (socks5_server.hpp).

#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "ssh/forwards/forward_entry.hpp"
#include "ssh/forwards/forward_limits.hpp"

namespace ombrel::ssh {

struct SshSession;

// Accepts until the forward's stop, then sets its ended flag and closes the port. A failed
// accept writes "<kind> listener accept failed: <error>" to standard error and pauses.
// `acceptor` runs on a strand of its own.
void spawn_forward_listener(std::shared_ptr<asio::ip::tcp::acceptor> acceptor,
                            std::shared_ptr<SshSession> session,
                            std::shared_ptr<ForwardEntry> entry, ForwardLimits limits);

}  // namespace ombrel::ssh
