#pragma once

// A child process shared between whoever may reap it (its reader or waiter thread, and the
// kill operations). The child is held through a pidfd, so a signal or wait can never reach
// another process that reused its pid; exactly one owner takes it out of the slot and reaps
// it. Children run in their own process group, which a kill ends as a whole: a grandchild
// holding the output pipes would otherwise delay the end of the streams.

#include <mutex>
#include <optional>

#include <signal.h>
#include <sys/types.h>

#include "base/unique_fd.hpp"

namespace ombrel::plugins {

struct OwnedChild {
  pid_t pid = -1;
  UniqueFd pidfd;  // empty only when the system could not open one
};

// Takes ownership of our child `pid`.
OwnedChild own_child(pid_t pid);

enum class ExitState { kExited, kRunning, kUnknown };

// Whether the child has ended, asked without blocking and without reaping it.
ExitState peek_exit(const OwnedChild& child);

// Waits for the child to end and reaps it; nullopt when the wait failed.
std::optional<siginfo_t> reap(const OwnedChild& child);

// Reaps `child` when it has already exited; otherwise sends SIGKILL to its process group
// and waits for it. Errors of the signal and of the wait are not reported: the child is
// ours and gone either way.
void kill_and_reap(const OwnedChild& child);

// A descriptor that becomes readable once the child ends (a dup of its pidfd; empty when
// there is none), for waiting on it without owning it.
UniqueFd exit_watch_of(const OwnedChild& child);

// Sends SIGKILL to the child's process group (and to the child, should it have left it).
void kill_group(const OwnedChild& child);

class ChildSlot {
 public:
  explicit ChildSlot(pid_t pid) : child_(own_child(pid)) {}
  ChildSlot(const ChildSlot&) = delete;
  ChildSlot& operator=(const ChildSlot&) = delete;

  // Takes the child out, leaving the slot empty; nullopt when someone took it first.
  std::optional<OwnedChild> take();

  // exit_watch_of the child; empty once it was taken.
  UniqueFd exit_watch();

 private:
  std::mutex mutex_;
  std::optional<OwnedChild> child_;
};

// Blocks until `watch` (from ChildSlot::exit_watch) reports the end, or `limit_ms` passes
// (-1: no limit); true when it ended.
bool wait_for_exit(const UniqueFd& watch, int limit_ms);

// Closes `fd` when it is >= 0.
void close_fd(int fd);

}  // namespace ombrel::plugins
