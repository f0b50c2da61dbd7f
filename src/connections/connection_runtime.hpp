#pragma once

// What is live for one host: its sessions (terminal, file and pooled), its panes and its
// forwards. Owned by the host's supervisor and lent to one step at a time (a reconcile
// pass, a teardown), so it needs no lock.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connections/host_profile.hpp"
#include "connections/published_state.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::connections {

struct PoolEntry {
  std::string session_id;
  std::optional<std::chrono::steady_clock::time_point> idle_since;  // none while busy or primary
  std::uint64_t channel_limit = 0;
};

struct ConnectionRuntime {
  std::optional<std::uint64_t> learned_channel_limit;
  std::vector<PoolEntry> pool;
  std::optional<std::string> terminal_session;
  std::optional<std::string> file_session;
  std::map<std::string, PaneState> panes;
  std::map<std::string, std::string> active_forwards;     // forward key -> forward id
  std::map<std::string, std::uint16_t> remembered_ports;  // forward key -> last actual port
  std::map<std::string, std::shared_ptr<ssh::SshSession>> sessions;
  std::uint64_t handled_generation = 0;
  std::uint64_t interrupted_transfers = 0;
  bool automatic = false;
};

// Channels in use on a session: its permits taken, never below 0.
inline std::uint64_t channels_in_use(const ssh::SshSession& session) {
  return session.channel_permits ? session.channel_permits->in_use() : 0;
}

}  // namespace ombrel::connections
