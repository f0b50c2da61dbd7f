#pragma once

// Resuming a coroutine of the runtime from another thread, exactly once. The session actor
// answers every request through one of these; the answer is posted to the coroutine's own
// executor, so the actor never runs runtime code on its thread.

#include <memory>
#include <mutex>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel::ssh {

template <class T>
class Completion {
 public:
  // `on_drop` is the answer when the completion is destroyed unanswered (its owner went
  // away), so that no coroutine is left suspended for ever.
  explicit Completion(T on_drop) : on_drop_(std::move(on_drop)) {}
  ~Completion() { complete(std::move(on_drop_)); }
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  // Only the first answer counts; returns whether this one did.
  bool complete(T value) {
    std::unique_ptr<Target> target;
    {
      std::lock_guard lock(mutex_);
      target = std::move(target_);
    }
    if (!target) return false;
    target->resume(std::move(value));
    return true;
  }

  template <class Handler>
  void attach(Handler handler) {
    std::lock_guard lock(mutex_);
    target_ = std::make_unique<HandlerTarget<Handler>>(std::move(handler));
  }

 private:
  struct Target {
    virtual ~Target() = default;
    virtual void resume(T value) = 0;
  };
  template <class Handler>
  struct HandlerTarget final : Target {
    explicit HandlerTarget(Handler h) : handler(std::move(h)) {}
    void resume(T value) override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, [h = std::move(handler), v = std::move(value)]() mutable {
        std::move(h)(std::move(v));
      });
    }
    Handler handler;
  };

  std::mutex mutex_;
  std::unique_ptr<Target> target_;
  T on_drop_;
};

template <class T>
using CompletionPtr = std::shared_ptr<Completion<T>>;

// Suspends the calling coroutine and hands `start` the completion that resumes it.
// Deliberately not a coroutine itself: g++ 12 mishandles class prvalues (aggregates and
// capturing lambdas) passed to a coroutine inside a co_await expression, destroying them
// twice or copying them bitwise. Callers therefore also pass named lambdas.
template <class T, class Start>
asio::awaitable<T> suspend_until(T on_drop, Start start) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
      [on_drop = std::move(on_drop), start = std::move(start)](auto handler) mutable {
        auto completion = std::make_shared<Completion<T>>(std::move(on_drop));
        completion->attach(std::move(handler));
        start(std::move(completion));
      },
      asio::use_awaitable);
}

}  // namespace ombrel::ssh
