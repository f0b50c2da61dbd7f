#pragma once

// The local terminals of the process and the reader threads that feed them. The registry
// owns each reader thread and joins it once it has ended, so no reader is ever detached.
//
// Process-wide (pty_sessions()): the terminal commands reach sessions by id only, and a
// reader still running when the core's shut-down gives up waiting must find the registry
// alive; it is created on first use and never destroyed.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/registry.hpp"
#include "terminal/reader_threads.hpp"

namespace ombrel::terminal {

class PtySession;

class PtyRegistry {
 public:
  // Registers the session (also as an output backend) and runs `reader` on a thread of its
  // own.
  void add(std::shared_ptr<PtySession> session, std::function<void()> reader);
  std::shared_ptr<PtySession> find(std::string_view pty_id) const;
  // Takes the session out of both registries; null when unknown.
  std::shared_ptr<PtySession> remove(std::string_view pty_id);
  // The ids registered now.
  std::vector<std::string> ids() const { return sessions_.ids(); }

  // Kills every registered session's processes and waits, up to `limit` in all, until every
  // reader has ended (its exit event emitted). False when some reader was still running.
  bool kill_all(std::chrono::milliseconds limit);

  // Readers that have not ended yet.
  std::size_t running_readers() const { return readers_.running(); }

 private:
  Registry<PtySession> sessions_;
  ReaderThreads readers_;
};

PtyRegistry& pty_sessions();

}  // namespace ombrel::terminal
