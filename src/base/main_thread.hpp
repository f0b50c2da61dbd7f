#pragma once

// The thread that runs inline commands and every user-interface call. The desktop layer
// backs it with the GTK main context; the headless driver with its own queue.

#include <functional>

namespace ombrel {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Queues `task` to run on the main thread; callable from any thread.
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace ombrel
