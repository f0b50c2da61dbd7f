#pragma once

// A main thread without a window system: tasks posted from any thread run one after
// another on whichever thread calls run(). Used by the headless driver and by tests. The
// thread can also wait on one input descriptor, so that a driver reading requests needs
// no thread of its own to hand them over.

#include <deque>
#include <functional>
#include <mutex>

#include "base/main_thread.hpp"
#include "base/unique_fd.hpp"

namespace ombrel {

class QueueMainThread final : public MainThread {
 public:
  QueueMainThread();

  void post(std::function<void()> task) override;

  // Called on the main thread when the input descriptor is readable; returns false once
  // the input has ended, after which it is no longer watched.
  using InputHandler = std::function<bool()>;

  // Runs posted tasks until quit() has been called and the queue is drained of tasks
  // posted before it; between tasks, `on_input` whenever `input_fd` (if >= 0) is readable.
  void run(int input_fd = -1, const InputHandler& on_input = {});
  // Asks run() to return; callable from any thread, including from a task.
  void quit();

 private:
  void wake();

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool quitting_ = false;
  // Readable while tasks or a quit wait; written when the queue leaves its empty state.
  UniqueFd wake_fd_;
};

}  // namespace ombrel
