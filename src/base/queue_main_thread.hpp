#pragma once

// A main thread without a window system: tasks posted from any thread run one after
// another on whichever thread calls run(). Used by the headless driver and by tests.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "base/main_thread.hpp"

namespace ombrel {

class QueueMainThread final : public MainThread {
 public:
  void post(std::function<void()> task) override;

  // Runs posted tasks until quit() has been called and the queue is drained of tasks
  // posted before it.
  void run();
  // Asks run() to return; callable from any thread, including from a task.
  void quit();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool quitting_ = false;
};

}  // namespace ombrel
