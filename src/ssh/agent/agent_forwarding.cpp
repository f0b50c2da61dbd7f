/*
 * Counts agent-forwarding leases under mutex_ and tells observers after each change to the count.
 * take and release change state_ under the lock and then call notify. notify copies the observer
 * list under the lock and calls the copies outside it, so an observer may call read() without
 * deadlocking on the same mutex.
 */
#include "ssh/agent/agent_forwarding.hpp"

namespace ombrel::ssh {

AgentForwardState AgentForwardWatch::read() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void AgentForwardWatch::observe(std::function<void()> on_change) {
  std::lock_guard lock(mutex_);
  observers_.push_back(std::move(on_change));
}

void AgentForwardWatch::take() {
  {
    std::lock_guard lock(mutex_);
    ++state_.active_leases;
  }
  notify();
}

void AgentForwardWatch::release() {
  {
    std::lock_guard lock(mutex_);
    // A release with no leases left changes nothing and notifies no one. The epoch moves only when
    // the count reaches zero: going from 2 to 1 keeps it, and going from 1 to 0 moves it from 0 to
    // 1.
    if (state_.active_leases == 0) return;
    if (--state_.active_leases == 0) ++state_.epoch;
  }
  notify();
}

void AgentForwardWatch::notify() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(mutex_);
    observers = observers_;
  }
  for (const auto& observer : observers) observer();
}

AgentForwardLease& AgentForwardLease::operator=(AgentForwardLease&& other) noexcept {
  if (this != &other) {
    // The lease this object already holds is given back before it takes over the other's; the
    // moved-from shared_ptr is left null.
    release_agent_forward_lease();
    watch_ = std::move(other.watch_);
  }
  return *this;
}

void AgentForwardLease::release_agent_forward_lease() {
  if (!watch_) return;
  watch_->release();
  // Resetting watch_ makes later calls and the destructor do nothing.
  watch_.reset();
}

AgentForwardLease take_agent_forward_lease(const std::shared_ptr<AgentForwardWatch>& watch) {
  // The count is raised before the lease exists, so observers already see it included.
  watch->take();
  return AgentForwardLease(watch);
}

}  // namespace ombrel::ssh
