#pragma once

// A child process shared between whoever may reap it (its reader or waiter thread, and the
// kill operations). Exactly one of them takes the pid out of the slot and reaps it, so a pid
// is never waited for twice and never signalled after another owner has reaped it.

#include <sys/types.h>

#include <mutex>
#include <optional>

namespace ombrel::plugins {

class ChildSlot {
 public:
  explicit ChildSlot(pid_t pid) : pid_(pid) {}
  ChildSlot(const ChildSlot&) = delete;
  ChildSlot& operator=(const ChildSlot&) = delete;

  // Takes the pid out, leaving the slot empty; nullopt when someone took it first.
  std::optional<pid_t> take();

 private:
  std::mutex mutex_;
  std::optional<pid_t> pid_;
};

// Reaps `pid` when it has already exited; otherwise sends SIGKILL and waits for it. Errors of
// the signal and of the wait are not reported: the child is ours and gone either way.
void kill_and_reap(pid_t pid);

// Sends SIGKILL and waits for `pid` to end.
void signal_and_reap(pid_t pid);

// Whether a non-blocking wait reaped `pid` (it had exited) or could not tell.
enum class ExitState { kExited, kRunning, kUnknown };
ExitState poll_exit(pid_t pid);

// Closes `fd` when it is >= 0.
void close_fd(int fd);

}  // namespace ombrel::plugins
