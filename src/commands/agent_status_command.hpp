#pragma once

// ssh_agent_status: whether the user's SSH agent answers, and one line per identity it holds.

#include <chrono>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "ssh/agent/agent_wire.hpp"

namespace ombrel::commands {

struct AgentStatus {
  bool available = false;
  std::vector<std::string> keys;
};
void to_json(Json& out, const AgentStatus& status);

// "<algorithm> SHA256:<digest> <comment>"; a certificate shows its certificate type and the
// digest of the certified key. An empty comment leaves the trailing space.
std::string agent_key_line(const ssh::AgentIdentity& identity);

asio::awaitable<AgentStatus> agent_status(std::chrono::milliseconds connect_limit,
                                          std::chrono::milliseconds reply_limit);

// The command: never fails; every failure is `available` false.
asio::awaitable<Expected<AgentStatus, AppError>> ssh_agent_status();

}  // namespace ombrel::commands
