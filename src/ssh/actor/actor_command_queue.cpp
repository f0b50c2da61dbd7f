// The actor's wake-up eventfd and its bounded command queue.
#include <sys/eventfd.h>
#include <unistd.h>

#include "ssh/actor/actor_core.hpp"

namespace ombrel::ssh {

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) std::abort();
}

Wakeup::~Wakeup() { ::close(fd_); }

void Wakeup::signal() {
  const std::uint64_t one = 1;
  static_cast<void>(::write(fd_, &one, sizeof one));
}

void Wakeup::drain() {
  std::uint64_t value = 0;
  static_cast<void>(::read(fd_, &value, sizeof value));
}

asio::awaitable<void> CommandQueue::wait_for_room() {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || commands_.size() < capacity_) co_return;
  }
  co_await suspend_until<bool>(false, [this](CompletionPtr<bool> waiter) {
    std::unique_lock lock(mutex_);
    if (closed_ || commands_.size() < capacity_) {
      lock.unlock();
      waiter->complete(true);
      return;
    }
    room_waiters_.push_back(std::move(waiter));
  });
}

bool CommandQueue::push(ActorCommand command) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    commands_.push_back(std::move(command));
  }
  wake_->signal();
  return true;
}

std::deque<ActorCommand> CommandQueue::take_all() {
  std::deque<ActorCommand> taken;
  std::vector<CompletionPtr<bool>> waiters;
  {
    std::lock_guard lock(mutex_);
    taken.swap(commands_);
    waiters.swap(room_waiters_);
  }
  for (auto& waiter : waiters) waiter->complete(true);
  return taken;
}

std::deque<ActorCommand> CommandQueue::close() {
  std::deque<ActorCommand> left;
  std::vector<CompletionPtr<bool>> waiters;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    left.swap(commands_);
    waiters.swap(room_waiters_);
  }
  for (auto& waiter : waiters) waiter->complete(true);
  return left;
}

}  // namespace ombrel::ssh
