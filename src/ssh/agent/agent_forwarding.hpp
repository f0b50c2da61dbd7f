#pragma once

// When agent forwarding is live on a session. A session whose host asks for agent forwarding
// carries an AgentForwardWatch; every shell channel whose agent-forwarding request went out
// holds a lease on it. Agent channels the server opens are bridged only while some lease is
// held, and each bridge ends once the leases it started under are all gone: the epoch
// advances every time the count falls back to zero.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ombrel::ssh {

// The agent channels one connection bridges at a time; a further one is refused.
inline constexpr std::size_t kAgentBridgePermits = 16;

class AgentForwardLease;
class AgentForwardWatch;
AgentForwardLease take_agent_forward_lease(const std::shared_ptr<AgentForwardWatch>& watch);

struct AgentForwardState {
  std::uint64_t active_leases = 0;
  std::uint64_t epoch = 0;
  friend bool operator==(const AgentForwardState&, const AgentForwardState&) = default;
};

class AgentForwardWatch {
 public:
  AgentForwardState read() const;
  // Runs `on_change` (on the changing thread, without the lock) after every change. For a
  // session's thread to wake up and re-read; it must not block.
  void observe(std::function<void()> on_change);

 private:
  friend class AgentForwardLease;
  friend AgentForwardLease take_agent_forward_lease(const std::shared_ptr<AgentForwardWatch>&);
  void take();
  void release();
  void notify();

  mutable std::mutex mutex_;
  AgentForwardState state_;
  std::vector<std::function<void()>> observers_;
};

// One shell channel's hold on agent forwarding; released when destroyed.
class AgentForwardLease {
 public:
  AgentForwardLease() = default;
  AgentForwardLease(AgentForwardLease&& other) noexcept = default;
  AgentForwardLease& operator=(AgentForwardLease&& other) noexcept;
  ~AgentForwardLease() { release_agent_forward_lease(); }
  AgentForwardLease(const AgentForwardLease&) = delete;
  AgentForwardLease& operator=(const AgentForwardLease&) = delete;

  explicit operator bool() const { return watch_ != nullptr; }
  // Gives the lease back now (once; later calls do nothing).
  void release_agent_forward_lease();

 private:
  friend AgentForwardLease take_agent_forward_lease(const std::shared_ptr<AgentForwardWatch>&);
  explicit AgentForwardLease(std::shared_ptr<AgentForwardWatch> watch) : watch_(std::move(watch)) {}

  std::shared_ptr<AgentForwardWatch> watch_;
};

AgentForwardLease take_agent_forward_lease(const std::shared_ptr<AgentForwardWatch>& watch);

}  // namespace ombrel::ssh
