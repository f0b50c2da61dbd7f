/*
 * Reports whether an SSH agent can be reached and lists the identities it holds, each as one text
 * line of algorithm, SHA-256 fingerprint and comment. ssh_agent_status passes the agent's connect
 * and reply limits through scaled_limit and awaits agent_status, which turns any connection or
 * listing failure into an unavailable status with no keys.
 */
#include "commands/agent_status_command.hpp"

#include "base/time_limits.hpp"
#include "ssh/agent/agent_client.hpp"

namespace ombrel::commands {

void to_json(Json& out, const AgentStatus& status) {
  out = Json::object();
  out["available"] = status.available;
  out["keys"] = status.keys;
}

std::string agent_key_line(const ssh::AgentIdentity& identity) {
  std::string line = identity.key.algorithm;
  line += ' ';
  line += ssh::sha256_fingerprint(identity.key.public_key_blob);
  line += ' ';
  line += identity.comment;
  return line;
}

asio::awaitable<AgentStatus> agent_status(std::chrono::milliseconds connect_limit,
                                          std::chrono::milliseconds reply_limit) {
  auto connection = co_await ssh::connect_ssh_agent(connect_limit);
  // A failed connect or listing returns the default status, so available stays false and keys
  // stays empty.
  if (!connection) co_return AgentStatus{};
  auto identities = co_await ssh::list_agent_identities(**connection, reply_limit);
  if (!identities) co_return AgentStatus{};
  AgentStatus status{.available = true, .keys = {}};
  for (const auto& identity : *identities) status.keys.push_back(agent_key_line(identity));
  co_return status;
}

asio::awaitable<Expected<AgentStatus, AppError>> ssh_agent_status() {
  co_return co_await agent_status(scaled_limit(ssh::kAgentConnectLimit),
                                  scaled_limit(ssh::kAgentReplyLimit));
}

}  // namespace ombrel::commands
