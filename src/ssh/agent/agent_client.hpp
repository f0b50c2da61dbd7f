#pragma once

// The client side of the user's SSH agent: finding and connecting its socket, and asking it
// for its identities. Used by ssh_agent_status, and by agent authentication and forwarding,
// which send their own requests through AgentConnection::exchange.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>

#include "base/app_error.hpp"
#include "ssh/agent/agent_wire.hpp"

namespace ombrel::ssh {

inline constexpr std::chrono::milliseconds kAgentConnectLimit{3000};
inline constexpr std::chrono::milliseconds kAgentReplyLimit{3000};

inline constexpr std::string_view kAgentConnectTimedOut = "SSH agent connection timed out";
inline constexpr std::string_view kAgentConnectFailed = "Cannot connect to SSH agent: ";
inline constexpr std::string_view kAgentNoResponse = "SSH agent did not respond";
inline constexpr std::string_view kAgentListFailed = "Cannot list SSH agent identities: ";

// An open connection to the agent; closed when dropped. One task uses it at a time.
class AgentConnection {
 public:
  explicit AgentConnection(asio::local::stream_protocol::socket socket)
      : socket_(std::move(socket)) {}

  // Sends one message body and reads the body of the reply, both framed. A failure or an
  // abandoned exchange leaves the connection unusable, since the framing is lost.
  asio::awaitable<Result<Bytes>> exchange(Bytes body);
  bool usable() const { return usable_; }
  // Hands the socket over as a blocking descriptor, for a thread that speaks to the agent
  // without the runtime; the connection is closed afterwards. -1 when it is not usable.
  int release_handle();

 private:
  asio::local::stream_protocol::socket socket_;
  bool usable_ = true;
};

// The socket path: SSH_AUTH_SOCK when set and not empty. The failure text is the cause.
Result<std::string> agent_socket_path();

// Connects to the socket at `path` within `limit`. Failure texts: "SSH agent connection
// timed out", or "Cannot connect to SSH agent: " and the cause.
asio::awaitable<Result<std::unique_ptr<AgentConnection>>> connect_agent_at(
    std::string path, std::chrono::milliseconds limit);

// connect_agent_at the agent_socket_path.
asio::awaitable<Result<std::unique_ptr<AgentConnection>>> connect_ssh_agent(
    std::chrono::milliseconds limit = kAgentConnectLimit);

// Request-identities within `limit`. Failure texts: "SSH agent did not respond", or
// "Cannot list SSH agent identities: " and the cause.
asio::awaitable<Result<std::vector<AgentIdentity>>> list_agent_identities(
    AgentConnection& connection, std::chrono::milliseconds limit = kAgentReplyLimit);

}  // namespace ombrel::ssh
