#pragma once

// The one queue between the SSH layer's threads: many senders, one reader, a fixed bound.
// It carries the session actor's commands, a shell channel's writes and resizes, and a
// channel's messages from the actor to the channel's reader.
//
// The bound is what keeps a stalled peer from hanging the application or filling memory. A
// sender that finds the queue full waits for room in line (its coroutine suspended, its item
// parked with it) instead of blocking a thread: a runtime worker that blocked on a full
// actor queue could be the very thread the actor's answers need, and the two would wait on
// each other for ever. A sender that must not wait at all (the actor handing a channel's
// data on) gets "full" and stops reading from its peer, and is called back once the reader
// makes room: that is how back-pressure reaches the SSH window.
//
// Ending: finish() lets the reader drain what is queued and then see the end; close() is the
// reader's own "no more", giving back what was queued. Either way, parked senders learn it at
// once and later sends are refused.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "ssh/actor/completion.hpp"

namespace ombrel::ssh {

template <class T>
struct Popped {
  enum class Status { kItem, kEnded, kTimedOut, kStopped };
  Status status = Status::kEnded;
  T item{};
};

template <class T>
class BoundedQueue : public std::enable_shared_from_this<BoundedQueue<T>> {
 public:
  enum class Push { kQueued, kFull, kRefused };

  // `on_room` runs (on the reader's thread, outside the lock) when the reader takes an item
  // from a queue that a try_push found full.
  explicit BoundedQueue(std::size_t capacity, std::function<void()> on_room = {})
      : capacity_(capacity), on_room_(std::move(on_room)) {}
  BoundedQueue(const BoundedQueue&) = delete;
  BoundedQueue& operator=(const BoundedQueue&) = delete;

  // ---- senders ----

  // Queues `item`, waiting in line for room; false (the item dropped) once the queue has
  // ended, also while waiting.
  asio::awaitable<bool> push(T item) {
    {
      std::unique_lock lock(mutex_);
      if (ended_locked()) co_return false;
      if (parked_.empty() && items_.size() < capacity_) {
        items_.push_back(std::move(item));
        notify_arrival(lock);
        co_return true;
      }
    }
    auto park = [this, &item](CompletionPtr<bool> accepted) {
      std::unique_lock lock(mutex_);
      if (ended_locked()) {
        lock.unlock();
        accepted->complete(false);
        return;
      }
      // The reader may have emptied the queue since the look above, and then nobody would
      // let this sender in.
      if (parked_.empty() && items_.size() < capacity_) {
        items_.push_back(std::move(item));
        notify_arrival(lock);
        accepted->complete(true);
        return;
      }
      parked_.push_back(Parked{std::move(item), std::move(accepted)});
    };
    co_return co_await suspend_until<bool>(false, std::move(park));
  }

  // Within the bound, without waiting. kFull leaves `item` untouched and arranges the
  // on_room call; kRefused (the queue has ended) drops it.
  Push try_push(T& item) {
    std::unique_lock lock(mutex_);
    if (ended_locked()) return Push::kRefused;
    if (!parked_.empty() || items_.size() >= capacity_) {
      full_seen_ = true;
      return Push::kFull;
    }
    items_.push_back(std::move(item));
    notify_arrival(lock);
    return Push::kQueued;
  }

  // Past the bound, for the few items that must neither wait nor be lost (a close request, a
  // wake-up); false once the queue has ended.
  bool push_now(T item) {
    std::unique_lock lock(mutex_);
    if (ended_locked()) return false;
    items_.push_back(std::move(item));
    notify_arrival(lock);
    return true;
  }

  // Nothing after what is queued: the reader drains it and then sees the end. Parked senders
  // are refused.
  void finish() { end(false); }

  // ---- the reader ----

  // The next item or the end without waiting; nothing while the queue is empty, and then
  // `when_ready` runs once, on the sender's thread, when an item arrives or the queue ends.
  std::optional<Popped<T>> try_pop(std::function<void()> when_ready) {
    std::unique_lock lock(mutex_);
    if (!items_.empty()) return Popped<T>{Popped<T>::Status::kItem, *take_front(lock)};
    if (ended_locked()) return Popped<T>{};
    when_ready_ = std::move(when_ready);
    return std::nullopt;
  }

  // Everything queued, in order; parked senders move up into the room it leaves.
  std::deque<T> take_all() {
    std::unique_lock lock(mutex_);
    std::deque<T> taken = std::exchange(items_, {});
    admit_parked(lock);
    return taken;
  }

  // The next item; the end; kTimedOut when `deadline` passes or kStopped when `stop` is
  // requested first. Items are never lost to a time-out: one that races it stays queued.
  asio::awaitable<Popped<T>> pop(
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
      std::stop_token stop = {}) {
    {
      std::unique_lock lock(mutex_);
      if (!items_.empty()) co_return Popped<T>{Popped<T>::Status::kItem, *take_front(lock)};
      if (ended_locked()) co_return Popped<T>{};
    }
    if (stop.stop_requested()) co_return Popped<T>{Popped<T>::Status::kStopped, {}};
    auto self = this->shared_from_this();
    std::optional<asio::steady_timer> timer;
    if (deadline) timer.emplace(co_await asio::this_coro::executor, *deadline);
    std::optional<std::stop_callback<std::function<void()>>> on_stop;
    Popped<T> ended;
    auto wait = [&](CompletionPtr<Popped<T>> waiter) {
      std::unique_lock lock(mutex_);
      if (!items_.empty() || ended_locked()) {
        std::optional<T> item = items_.empty() ? std::nullopt : take_front(lock);
        if (lock.owns_lock()) lock.unlock();
        waiter->complete(item ? Popped<T>{Popped<T>::Status::kItem, std::move(*item)}
                              : Popped<T>{});
        return;
      }
      waiter_ = waiter;
      lock.unlock();
      std::weak_ptr<Completion<Popped<T>>> weak = waiter;
      if (timer) {
        timer->async_wait([self, weak](std::error_code error) {
          if (!error) self->give_up(weak, Popped<T>::Status::kTimedOut);
        });
      }
      if (stop.stop_possible()) {
        on_stop.emplace(stop, [self, weak] { self->give_up(weak, Popped<T>::Status::kStopped); });
      }
    };
    Popped<T> popped = co_await suspend_until<Popped<T>>(std::move(ended), std::move(wait));
    on_stop.reset();
    if (timer) timer->cancel();
    co_return popped;
  }

  // The reader stops: nothing more is taken in, and what was queued is given back (to be
  // dropped by the caller, outside the lock).
  std::deque<T> close() {
    end(true);
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }

  bool empty() const {
    std::lock_guard lock(mutex_);
    return items_.empty();
  }
  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_locked();
  }

 private:
  struct Parked {
    T item;
    CompletionPtr<bool> accepted;
  };

  bool ended_locked() const { return finished_ || closed_; }

  // Hands the arrival to a waiting reader. Unlocks.
  void notify_arrival(std::unique_lock<std::mutex>& lock) {
    CompletionPtr<Popped<T>> waiter = std::move(waiter_);
    std::function<void()> ready = std::exchange(when_ready_, nullptr);
    std::optional<T> item;
    if (waiter) item = std::move(items_.front()), items_.pop_front();
    lock.unlock();
    if (ready) ready();
    // A waiter still in waiter_ has not been answered: give_up() takes it out first.
    if (waiter) waiter->complete(Popped<T>{Popped<T>::Status::kItem, std::move(*item)});
  }

  std::optional<T> take_front(std::unique_lock<std::mutex>& lock) {
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    admit_parked(lock);
    return item;
  }

  // Moves parked senders into free room, and tells a stalled try_push about it. Unlocks.
  void admit_parked(std::unique_lock<std::mutex>& lock) {
    std::deque<CompletionPtr<bool>> admitted;
    while (!parked_.empty() && items_.size() < capacity_) {
      items_.push_back(std::move(parked_.front().item));
      admitted.push_back(std::move(parked_.front().accepted));
      parked_.pop_front();
    }
    const bool poke = full_seen_ && items_.size() < capacity_;
    if (poke) full_seen_ = false;
    lock.unlock();
    for (auto& accepted : admitted) accepted->complete(true);
    if (poke && on_room_) on_room_();
  }

  void give_up(const std::weak_ptr<Completion<Popped<T>>>& weak, typename Popped<T>::Status why) {
    CompletionPtr<Popped<T>> waiter = weak.lock();
    if (!waiter) return;
    {
      std::lock_guard lock(mutex_);
      if (waiter_ != waiter) return;  // already answered with an item or the end
      waiter_.reset();
    }
    waiter->complete(Popped<T>{why, {}});
  }

  void end(bool closing) {
    std::deque<Parked> refused;
    CompletionPtr<Popped<T>> waiter;
    std::function<void()> ready;
    {
      std::lock_guard lock(mutex_);
      if (closing) closed_ = true;
      finished_ = true;
      refused.swap(parked_);
      waiter = std::move(waiter_);
      ready = std::exchange(when_ready_, nullptr);
    }
    for (auto& parked : refused) parked.accepted->complete(false);
    if (waiter) waiter->complete(Popped<T>{});
    if (ready) ready();
  }

  const std::size_t capacity_;
  const std::function<void()> on_room_;
  mutable std::mutex mutex_;
  std::deque<T> items_;
  std::deque<Parked> parked_;
  CompletionPtr<Popped<T>> waiter_;   // a reader waiting in pop()
  std::function<void()> when_ready_;  // a reader waiting after try_pop()
  bool full_seen_ = false;
  bool finished_ = false;
  bool closed_ = false;
};

}  // namespace ombrel::ssh
