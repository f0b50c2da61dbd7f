#pragma once

// A flag that is set once and that coroutines can wait for (a session's "disconnect done").

#include <mutex>
#include <vector>

#include <asio/awaitable.hpp>

#include "ssh/actor/completion.hpp"

namespace ombrel::ssh {

class AsyncLatch {
 public:
  void set() {
    std::vector<CompletionPtr<bool>> waiting;
    {
      std::lock_guard lock(mutex_);
      set_ = true;
      waiting.swap(waiters_);
    }
    for (auto& waiter : waiting) waiter->complete(true);
  }

  bool is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

  asio::awaitable<void> wait() {
    co_await suspend_until<bool>(true, [this](CompletionPtr<bool> waiter) {
      std::unique_lock lock(mutex_);
      if (set_) {
        lock.unlock();
        waiter->complete(true);
        return;
      }
      waiters_.push_back(std::move(waiter));
    });
  }

 private:
  mutable std::mutex mutex_;
  bool set_ = false;
  std::vector<CompletionPtr<bool>> waiters_;
};

}  // namespace ombrel::ssh
