#pragma once

// The agent libssh talks to during agent authentication. libssh offers every key of an
// agent in one call and cannot be told which to use, so it is given one end of a socket
// pair instead of the agent itself. A thread on the other end answers the identities
// request with the one identity being tried and passes every other request (the signing)
// on to the real agent over the connection authentication opened.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/app_error.hpp"
#include "ssh/agent/agent_wire.hpp"

namespace ombrel::ssh {

class AgentFilter {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes `agent_fd`, a connection to the real agent. Fails only when no socket pair can be made.
  static Result<std::unique_ptr<AgentFilter>> start(int agent_fd);
  // Ends the thread and closes the filter's own ends; libssh's end is libssh's to close.
  ~AgentFilter();
  AgentFilter(const AgentFilter&) = delete;
  AgentFilter& operator=(const AgentFilter&) = delete;

  // The end for ssh_set_agent_socket, once; -1 after that.
  int take_libssh_fd();
  // From now on the identities answer holds only `identity`, and the real agent must answer
  // by `deadline`; when it does not, the filter hangs up, and libssh's attempt fails.
  void offer(const AgentIdentity& identity, Clock::time_point deadline);

 private:
  AgentFilter(int agent_fd, int own_fd, int libssh_fd);
  void serve();
  Bytes offered_answer();

  const int agent_fd_;
  const int own_fd_;
  int libssh_fd_;
  std::mutex mutex_;
  std::optional<AgentIdentity> offered_;
  Clock::time_point deadline_ = Clock::time_point::max();
  std::jthread thread_;
};

// The body of an identities answer that lists only `identity`.
Bytes single_identity_answer(const AgentIdentity& identity);

}  // namespace ombrel::ssh
