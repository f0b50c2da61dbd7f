#pragma once

// What every terminal backend record (local PTY, serial port, SSH shell channel) has in
// common: its output backlog behind the backend lock. Records of the three backend
// registries derive from it, so the terminal_output_ commands and the attach commands find
// any backend's backlog the same way.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "terminal/output_backlog.hpp"

namespace ombrel::terminal {

class OutputBackend {
 public:
  explicit OutputBackend(std::string backend_id) : backlog_(std::move(backend_id)) {}
  virtual ~OutputBackend() = default;
  OutputBackend(const OutputBackend&) = delete;
  OutputBackend& operator=(const OutputBackend&) = delete;

  // The backend lock; every backlog operation is called with it held.
  std::mutex& backend_mutex() const { return backend_mutex_; }
  OutputBacklog& backlog() { return backlog_; }
  const OutputBacklog& backlog() const { return backlog_; }

  // The token the backend's shell integration puts into its environment records, so the
  // page can tell them from the same bytes printed by anything else; empty without
  // integration. Set once, before the backend is registered.
  void set_environment_token(std::string token) { environment_token_ = std::move(token); }

  // The attach reply: the backlog snapshot, and the environment token when there is one.
  // Called with the backend lock held.
  Json attach_reply(std::optional<std::uint64_t> after_seq) const {
    Json reply = serialize_attach_snapshot(backlog_.snapshot(after_seq));
    if (!environment_token_.empty()) reply["environmentToken"] = environment_token_;
    return reply;
  }

 private:
  mutable std::mutex backend_mutex_;
  OutputBacklog backlog_;
  std::string environment_token_;
};

}  // namespace ombrel::terminal
