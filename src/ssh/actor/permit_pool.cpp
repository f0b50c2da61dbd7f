/*
 * Counts permits in in_use_ under one mutex. try_acquire takes one only when nobody is queued,
 * while acquire queues a Completion<bool> for serve_waiters to answer later. serve_waiters counts
 * the grants while locked and completes the waiters only after unlocking. give_back, set_limit and
 * acquire each call it, and close answers every queued waiter false.
 */
#include "ssh/actor/permit_pool.hpp"

#include <vector>

namespace ombrel::ssh {

void Permit::release() {
  // Moving pool_ out makes release idempotent: a later call, or the destructor, finds it null.
  if (auto pool = std::move(pool_)) pool->give_back();
}

std::shared_ptr<PermitPool> PermitPool::create(std::size_t limit) {
  return std::shared_ptr<PermitPool>(new PermitPool(limit));
}

asio::awaitable<std::optional<Permit>> PermitPool::acquire() {
  if (auto permit = try_acquire()) co_return permit;
  // A granted wait has already been counted in in_use_ by serve_waiters.
  const bool granted = co_await suspend_until<bool>(false, [this](CompletionPtr<bool> waiter) {
    std::unique_lock lock(mutex_);
    // closed_ is read under the same lock that close holds while swapping the waiters out, so this
    // waiter is either answered false here or swapped out and failed by close.
    if (closed_) {
      lock.unlock();
      waiter->complete(false);
      return;
    }
    waiters_.push_back(std::move(waiter));
    // Permits may have come back since try_acquire failed, so the queue is served at once; this
    // also unlocks.
    serve_waiters(lock);
  });
  if (!granted) co_return std::nullopt;
  // The grant was already counted, so this Permit adds nothing to in_use_.
  co_return Permit(shared_from_this());
}

std::optional<Permit> PermitPool::try_acquire() {
  std::lock_guard lock(mutex_);
  // The non-empty check stops a newcomer from jumping ahead of queued waiters.
  if (closed_ || !waiters_.empty() || in_use_ >= limit_) return std::nullopt;
  ++in_use_;
  return Permit(shared_from_this());
}

void PermitPool::give_back() {
  std::unique_lock lock(mutex_);
  if (in_use_ > 0) --in_use_;
  serve_waiters(lock);
}

void PermitPool::serve_waiters(std::unique_lock<std::mutex>& lock) {
  std::vector<CompletionPtr<bool>> granted;
  // With limit 2, in_use 1 and three waiters, one is granted, in_use becomes 2, and two stay
  // queued.
  while (!closed_ && !waiters_.empty() && in_use_ < limit_) {
    ++in_use_;
    granted.push_back(std::move(waiters_.front()));
    waiters_.pop_front();
  }
  lock.unlock();
  for (auto& waiter : granted) waiter->complete(true);
}

void PermitPool::close() {
  std::deque<CompletionPtr<bool>> waiting;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waiting.swap(waiters_);
  }
  for (auto& waiter : waiting) waiter->complete(false);
}

bool PermitPool::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void PermitPool::set_limit(std::size_t limit) {
  std::unique_lock lock(mutex_);
  limit_ = limit;
  serve_waiters(lock);
}

std::size_t PermitPool::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

std::size_t PermitPool::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

}  // namespace ombrel::ssh
