/*
 * Carries channel messages from a producer to one reader, either queued, handed straight to a
 * suspended reader, or refused when full. A refused push sets stalled_, and the next take by
 * take_locked clears it and has the caller run on_room_ outside the lock. The reader polls with
 * try_receive, which leaves a one-shot when_ready callback if nothing is there, or suspends in
 * receive, optionally until a deadline. After finish, pushes are discarded and readers get kEnded
 * once the queue is empty.
 */
#include "ssh/actor/channel_queue.hpp"

#include <utility>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

namespace ombrel::ssh {

// Returns false only when the queue is full; the message is moved from only when it is handed over
// or queued, so a refused caller still holds it.
bool ChannelQueue::try_push(ChannelMessage& message) {
  CompletionPtr<Received> waiter;
  std::function<void()> ready;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return true;  // nobody will read it
    if (waiter_) {
      waiter = std::move(waiter_);
    } else if (messages_.size() < capacity_) {
      messages_.push_back(std::move(message));
      // Exchanging the callback out makes it fire once; a later push calls nothing until
      // try_receive stores a new one.
      ready = std::exchange(when_ready_, nullptr);
    } else {
      stalled_ = true;
      return false;
    }
  }
  // The waiter and the callback run after the lock is released.
  if (!waiter) {
    if (ready) ready();
    return true;
  }
  // A waiting reader means the queue is empty: hand the message over directly. A waiter
  // that has just timed out refuses it, and then it is queued after all.
  if (waiter->complete(Received{Received::Status::kMessage, message})) return true;
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(message));
  return true;
}

void ChannelQueue::finish() {
  CompletionPtr<Received> waiter;
  std::function<void()> ready;
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
    waiter = std::move(waiter_);
    ready = std::exchange(when_ready_, nullptr);
  }
  if (waiter) waiter->complete(Received{Received::Status::kEnded, {}});
  if (ready) ready();
}

std::optional<Received> ChannelQueue::try_receive(std::function<void()> when_ready) {
  bool poke = false;
  std::optional<Received> ready;
  {
    std::lock_guard lock(mutex_);
    ready = take_locked(poke);
    if (!ready) when_ready_ = std::move(when_ready);
  }
  if (poke && on_room_) on_room_();
  return ready;
}

std::optional<Received> ChannelQueue::take_locked(bool& poke) {
  if (!messages_.empty()) {
    Received received{Received::Status::kMessage, std::move(messages_.front())};
    messages_.pop_front();
    // Clearing stalled_ here means one refused push leads to at most one on_room_ call.
    if (stalled_) {
      stalled_ = false;
      poke = true;
    }
    return received;
  }
  // Ended comes only after the queued messages are drained, so messages pushed before finish still
  // reach the reader.
  if (finished_) return Received{Received::Status::kEnded, {}};
  return std::nullopt;
}

asio::awaitable<Received> ChannelQueue::receive(
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  bool poke = false;
  std::optional<Received> ready;
  {
    std::lock_guard lock(mutex_);
    ready = take_locked(poke);
  }
  if (poke && on_room_) on_room_();
  if (ready) co_return std::move(*ready);

  auto self = shared_from_this();
  std::optional<asio::steady_timer> timer;
  if (deadline) timer.emplace(co_await asio::this_coro::executor, *deadline);
  // Named, not written inside the co_await (see suspend_until).
  Received ended{Received::Status::kEnded, {}};
  // The coroutine resumes only after `start` has returned, whatever answers first.
  auto start = [&timer, &self](CompletionPtr<Received> waiter) {
    auto queue = self;
    if (timer) {
      timer->async_wait([waiter, queue](std::error_code error) {
        if (error) return;
        {
          std::lock_guard lock(queue->mutex_);
          // Only this waiter is cleared, and only if it is still the one installed, so a later
          // push does not offer messages to a completion that has already answered kTimedOut.
          if (queue->waiter_ == waiter) queue->waiter_.reset();
        }
        waiter->complete(Received{Received::Status::kTimedOut, {}});
      });
    }
    bool poked = false;
    std::optional<Received> now;
    {
      std::lock_guard lock(queue->mutex_);
      now = queue->take_locked(poked);
      // The queue is checked again under the lock, because a message or finish may have arrived
      // since the first check.
      if (!now) queue->waiter_ = waiter;
    }
    if (poked && queue->on_room_) queue->on_room_();
    if (now) waiter->complete(std::move(*now));
  };
  Received received = co_await suspend_until<Received>(std::move(ended), std::move(start));
  // A cancelled timer runs its handler with an error, which returns before touching waiter_.
  if (timer) timer->cancel();
  co_return received;
}

}  // namespace ombrel::ssh
