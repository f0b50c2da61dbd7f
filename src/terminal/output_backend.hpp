#pragma once

// What every terminal backend record (local PTY, serial port, SSH shell channel) has in
// common: its output backlog behind the backend lock. Records of the three backend
// registries derive from it, so the terminal_output_ commands and the attach commands find
// any backend's backlog the same way.

#include <mutex>
#include <string>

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

 private:
  mutable std::mutex backend_mutex_;
  OutputBacklog backlog_;
};

}  // namespace ombrel::terminal
