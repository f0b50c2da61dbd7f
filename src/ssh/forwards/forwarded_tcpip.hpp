#pragma once

// A forwarded-tcpip channel the session accepted for a remote forward: the connection to the
// forward's target is made on the runtime and handed to the channel's bridge on the session's
// thread. When the target cannot be reached, "forwarded-tcpip proxy ended: connect
// <host>:<port> failed: <error>" goes to standard error and the channel is closed.

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

namespace ombrel::ssh {

struct SshSession;

asio::awaitable<void> bridge_forwarded_tcpip(std::shared_ptr<SshSession> session,
                                             std::uint64_t bridge_id, std::string target_host,
                                             std::uint16_t target_port);

}  // namespace ombrel::ssh
