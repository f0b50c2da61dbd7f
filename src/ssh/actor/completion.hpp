#pragma once

// Resuming a coroutine of the runtime from another thread, exactly once. The session actor
// answers every request through one of these; the answer is posted to the coroutine's own
// executor, so the actor never runs runtime code on its thread.
//
// Two phases. The suspending side hands the completion out (to the actor, a queue, a timer)
// while it is still setting up, and only then arms it with the coroutine's handler. An
// answer that comes in before the arming is kept and delivered by the arming, so no answer
// can resume the coroutine, and free its frame, while the code that suspended it is still
// running on that frame.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel::ssh {

template <class T>
class Completion {
 public:
  // `on_drop` is the answer when the completion is destroyed unanswered (its owner went
  // away), so that no coroutine is left suspended for ever.
  explicit Completion(T on_drop) : on_drop_(std::move(on_drop)) {}
  ~Completion() {
    std::unique_ptr<Target> target = std::move(target_);
    if (target && !answered_) target->resume(std::move(on_drop_));
  }
  Completion(const Completion&) = delete;
  Completion& operator=(const Completion&) = delete;

  // Only the first answer counts; returns whether this one did. Before the arming the answer
  // is kept; the arming delivers it.
  bool complete(T value) {
    std::unique_ptr<Target> target;
    {
      std::lock_guard lock(mutex_);
      if (answered_) return false;
      answered_ = true;
      if (!target_) {
        kept_.emplace(std::move(value));
        return true;
      }
      target = std::move(target_);
    }
    target->resume(std::move(value));
    return true;
  }

  // Answers `on_drop` now, for a waiter that was cancelled; false when already answered.
  bool abandon() { return complete(std::move(on_drop_)); }

  // The second phase: from here on an answer resumes `handler`'s coroutine. Called once, as
  // the last thing the suspending side does.
  template <class Handler>
  void arm(Handler handler) {
    auto target = std::make_unique<HandlerTarget<Handler>>(std::move(handler));
    std::optional<T> kept;
    {
      std::lock_guard lock(mutex_);
      if (!answered_) {
        target_ = std::move(target);
        return;
      }
      kept = std::move(kept_);
      kept_.reset();
    }
    target->resume(std::move(*kept));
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
  bool answered_ = false;
  std::optional<T> kept_;           // answered before armed
  std::unique_ptr<Target> target_;  // armed and not answered yet
  T on_drop_;
};

template <class T>
using CompletionPtr = std::shared_ptr<Completion<T>>;

// Suspends the calling coroutine and hands `start` the completion that resumes it. `start`
// may publish the completion in any order and go on using the caller's frame: the coroutine
// resumes only after `start` has returned.
// Deliberately not a coroutine itself: g++ 12 mishandles class prvalues (aggregates and
// capturing lambdas) passed to a coroutine inside a co_await expression, destroying them
// twice or copying them bitwise. Callers therefore also pass named lambdas.
template <class T, class Start>
asio::awaitable<T> suspend_until(T on_drop, Start start) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
      [on_drop = std::move(on_drop), start = std::move(start)](auto handler) mutable {
        auto completion = std::make_shared<Completion<T>>(std::move(on_drop));
        start(completion);
        // Nothing of this lambda (part of the suspended frame) is used after the arming.
        completion->arm(std::move(handler));
      },
      asio::use_awaitable);
}

// Waits for the answer of a completion handed out earlier (into a queue, say), arming it
// now. The caller's reference goes with it, so that the other side dropping it unanswered
// still answers on_drop. Cancellable (a timer || this), which answers on_drop.
template <class T>
asio::awaitable<T> await_answer(CompletionPtr<T> completion) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
      [completion = std::move(completion)](auto handler) mutable {
        CompletionPtr<T> mine = std::move(completion);
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
          std::weak_ptr<Completion<T>> weak = mine;
          slot.assign([weak](asio::cancellation_type) {
            if (auto waiting = weak.lock()) waiting->abandon();
          });
        }
        mine->arm(std::move(handler));
      },
      asio::use_awaitable);
}

}  // namespace ombrel::ssh
