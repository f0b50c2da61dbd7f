#include "plugins/sidecar_registry.hpp"

namespace ombrel::plugins {

void PendingReplies::add(std::uint64_t id, std::shared_ptr<ReplySlot> slot) {
  std::lock_guard lock(mutex_);
  pending_[id] = std::move(slot);
}

std::shared_ptr<ReplySlot> PendingReplies::take(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return nullptr;
  auto slot = std::move(it->second);
  pending_.erase(it);
  return slot;
}

void PendingReplies::fail_all() {
  std::map<std::uint64_t, std::shared_ptr<ReplySlot>> pending;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  for (auto& [id, slot] : pending) slot->close();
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
  if (const auto child = handle->child()->take()) kill_and_reap(*child);
}

void stop_all_sidecars() {
  for (const std::string& id : sidecar_registry().ids()) kill_sidecar(id);
}

}  // namespace ombrel::plugins
