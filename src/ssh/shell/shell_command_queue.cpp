/*
 * A mutex-guarded queue of ShellCommands with a single polling consumer and a capacity that
 * producers may wait on. When the queue is empty, try_pop stores a one-shot callback, which the
 * next push or request_close takes and runs outside the lock. Producers that find kCapacity
 * commands queued wait in wait_for_room, and each pop releases the oldest of them. close ends
 * everything at once: later pushes fail, waiters wake with false, and the unread commands are
 * handed back.
 */
#include "ssh/shell/shell_command_queue.hpp"

#include <utility>

namespace ombrel::ssh {

asio::awaitable<bool> ShellCommandQueue::wait_for_room() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) co_return false;
    if (commands_.size() < kCapacity) co_return true;
  }
  // Checks again under the lock, since room may have appeared between the first check and
  // registration; the completion then runs outside the lock.
  auto start = [this](CompletionPtr<bool> waiter) {
    std::unique_lock lock(mutex_);
    if (closed_ || commands_.size() < kCapacity) {
      lock.unlock();
      waiter->complete(true);
      return;
    }
    room_waiters_.push_back(std::move(waiter));
  };
  co_await suspend_until<bool>(true, std::move(start));
  std::lock_guard lock(mutex_);
  // A waiter is woken both by a pop and by close, so the closed flag tells which one it was.
  co_return !closed_;
}

std::function<void()> ShellCommandQueue::take_ready_locked() {
  // The exchange makes the callback one-shot: the consumer must call try_pop again to be woken
  // next time.
  return std::exchange(when_ready_, nullptr);
}

bool ShellCommandQueue::push(ShellCommand command) {
  std::function<void()> ready;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    commands_.push_back(std::move(command));
    ready = take_ready_locked();
  }
  if (ready) ready();
  return true;
}

void ShellCommandQueue::request_close() {
  std::function<void()> ready;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    close_requested_ = true;
    ready = take_ready_locked();
  }
  if (ready) ready();
}

std::optional<ShellCommand> ShellCommandQueue::try_pop(std::function<void()> when_ready) {
  std::optional<ShellCommand> command;
  CompletionPtr<bool> room;
  {
    std::lock_guard lock(mutex_);
    if (commands_.empty()) {
      when_ready_ = std::move(when_ready);
      return std::nullopt;
    }
    command = std::move(commands_.front());
    commands_.pop_front();
    // Each pop releases at most one waiter, the oldest, matching the one slot it freed.
    if (!room_waiters_.empty()) {
      room = std::move(room_waiters_.front());
      room_waiters_.erase(room_waiters_.begin());
    }
  }
  if (room) room->complete(true);
  return command;
}

bool ShellCommandQueue::close_requested() const {
  std::lock_guard lock(mutex_);
  return close_requested_;
}

std::deque<ShellCommand> ShellCommandQueue::close() {
  std::deque<ShellCommand> left;
  std::vector<CompletionPtr<bool>> waiters;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    left.swap(commands_);
    waiters.swap(room_waiters_);
    // The consumer's callback is dropped, since no push or close request can follow.
    when_ready_ = nullptr;
  }
  for (auto& waiter : waiters) waiter->complete(false);
  return left;
}

}  // namespace ombrel::ssh
