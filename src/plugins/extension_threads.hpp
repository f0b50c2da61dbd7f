#pragma once

// The reader and waiter threads of plugin processes run detached, and may still be
// delivering a last event while the application shuts down. They count themselves here
// so that the shut-down can wait for them before the event sink goes away.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ombrel::plugins {

class ExtensionThreads {
 public:
  // Held for the whole life of one thread.
  class Token {
   public:
    Token();
    ~Token();
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
  };

  // True when every counted thread ended within `limit`.
  static bool wait_idle(std::chrono::milliseconds limit);
};

}  // namespace ombrel::plugins
