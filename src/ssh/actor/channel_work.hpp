#pragma once

// Which of a session's channels have something to do, so that a turn of the actor steps only
// those: a session carrying hundreds of idle forwards pays nothing per idle channel.
//
// A channel is marked ready by libssh's callbacks (data, end of file, close, exit facts, a
// bridge's socket), by its own commands, and by its reader making room in a full queue (from
// another thread, through poke). A channel that waits for the server without a callback to
// tell it (an open, a request's answer, a shut window: libssh reports none of them) is looked
// at every turn, but does not keep the poll from waiting.

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

namespace ombrel::ssh {

// What a channel's step leaves behind.
enum class StepOutcome {
  kIdle,      // nothing to do until a callback or its reader marks it
  kWaiting,   // waiting for the server: look again after the next poll
  kReady,     // more to do at once: poll without waiting
  kFinished,  // released: forget it
};

class ChannelWork {
 public:
  // ---- the actor's thread (libssh callbacks included) ----
  void mark(std::uint64_t id) { ready_.insert(id); }
  void record(std::uint64_t id, StepOutcome outcome) {
    if (outcome == StepOutcome::kReady) ready_.insert(id);
    if (outcome == StepOutcome::kWaiting) waiting_.insert(id);
  }
  // Marked ready since the last take (also by a poke): the poll must not wait.
  bool has_ready() {
    collect_pokes();
    return !ready_.empty();
  }
  // The channels to step this turn, in id order; marks made while stepping count for the
  // next turn.
  std::vector<std::uint64_t> take() {
    collect_pokes();
    std::set<std::uint64_t> due;
    due.swap(ready_);
    due.merge(waiting_);
    waiting_.clear();
    return {due.begin(), due.end()};
  }

  // ---- any thread ----
  // The caller wakes the actor afterwards.
  void poke(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    poked_.push_back(id);
  }

 private:
  void collect_pokes() {
    std::vector<std::uint64_t> poked;
    {
      std::lock_guard lock(mutex_);
      poked.swap(poked_);
    }
    ready_.insert(poked.begin(), poked.end());
  }

  std::set<std::uint64_t> ready_;
  std::set<std::uint64_t> waiting_;
  std::mutex mutex_;
  // A queue pokes once per time a send found it full, so this holds at most a few entries
  // per channel between two turns.
  std::vector<std::uint64_t> poked_;
};

}  // namespace ombrel::ssh
