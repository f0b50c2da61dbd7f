#pragma once

// A wake-up one side of the engine gives another across threads: a conflict answer for the
// folder worker that waits for it, a finished child for the folder loop that starts the
// next. A signal given while nobody waits is kept, so that a waiter arriving later returns
// at once; any number of signals before a wait count as one.

#include <chrono>
#include <functional>
#include <mutex>

#include <asio/awaitable.hpp>

namespace ombrel::transfers {

class TaskNotifier {
 public:
  void notify();
  // True when a signal came (before or during the wait), false after `limit` without one.
  // One waiter at a time.
  asio::awaitable<bool> wait_for(std::chrono::milliseconds limit);

 private:
  bool take_locked();

  std::mutex mutex_;
  bool signalled_ = false;
  // Ends the current wait early; runs on the waiter's strand.
  std::function<void()> wake_;
};

}  // namespace ombrel::transfers
