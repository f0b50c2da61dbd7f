/*
 * Keeps the deadlines of a sidecar's waiting calls and stops sidecars. A call enters
 * PendingReplies through add and leaves in one of three ways: through take when its reply arrives,
 * through sweep when the one timer finds its deadline passed, or through fail_all all at once.
 * Slots are expired or closed only after the mutex is released. kill_sidecar removes the handle
 * from the registry before it touches the calls, the pipe or the child.
 */
#include "plugins/sidecar_registry.hpp"

namespace ombrel::plugins {

void PendingReplies::add(std::uint64_t id, std::shared_ptr<ReplySlot> slot,
                         Clock::time_point deadline, const asio::any_io_executor& executor) {
  std::lock_guard lock(mutex_);
  pending_[id] = {std::move(slot), deadline};
  if (!timer_) timer_.emplace(executor);
  // The timer is only moved earlier here. For example, if it is armed for 5 s, adding a 3 s
  // deadline rearms it, while adding 8 s leaves it; the sweep at 5 s then rearms for 8 s.
  if (!armed_for_ || deadline < *armed_for_) arm(deadline);
}

std::shared_ptr<ReplySlot> PendingReplies::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return nullptr;
  auto slot = std::move(it->second.slot);
  pending_.erase(it);
  return slot;
}

void PendingReplies::fail_all() {
  // The map is swapped out under the lock, and the slots are closed after it is released, so no
  // slot's close runs while the mutex is held.
  std::map<std::uint64_t, Entry> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
    if (timer_) timer_->cancel();
    armed_for_.reset();
  }
  for (auto& [id, entry] : pending) entry.slot->close();
}

// Setting a new expiry ends the previous wait with an error, which its handler ignores; a
// wait that had already fired runs a sweep that finds less or nothing to do.
void PendingReplies::arm(Clock::time_point deadline) {
  armed_for_ = deadline;
  timer_->expires_at(deadline);
  // The handler holds only a weak pointer, so a pending wait does not keep the object alive; if it
  // is gone, the fired wait does nothing.
  timer_->async_wait([weak = weak_from_this()](const asio::error_code& error) {
    if (error) return;
    if (auto self = weak.lock()) self->sweep();
  });
}

void PendingReplies::sweep() {
  std::vector<std::shared_ptr<ReplySlot>> expired;
  {
    std::lock_guard lock(mutex_);
    armed_for_.reset();
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.deadline <= now) {
        expired.push_back(std::move(it->second.slot));
        it = pending_.erase(it);
        continue;
      }
      if (!next || it->second.deadline < *next) next = it->second.deadline;
      ++it;
    }
    // This is still under the lock, as arm requires; with nothing left pending, the timer stays
    // unarmed until the next add.
    if (next) arm(*next);
  }
  for (auto& slot : expired) slot->expire();
}

SidecarRegistry& sidecar_registry() {
  static SidecarRegistry registry;
  return registry;
}

void kill_sidecar(const std::string& plugin_id) {
  std::shared_ptr<SidecarHandle> handle = sidecar_registry().remove(plugin_id);
  if (!handle) return;
  handle->fail_pending();
  handle->close_stdin();
  // If the reader already took the child to reap it, take yields nothing and no kill is sent.
  if (const auto child = handle->child()->take()) kill_and_reap(*child);
}

void stop_all_sidecars() {
  for (const std::string& id : sidecar_registry().ids()) kill_sidecar(id);
}

}  // namespace ombrel::plugins
