/*
 * Keeps comparison plans by id under a mutex, and hands each one out at most once, because finding
 * a plan removes it. prune_and_store stamps the plan's creation time and first evicts expired
 * plans, and then evicts the oldest one when the store is at its cap.
 */
#include "sync/plan_store.hpp"

#include <utility>

namespace ombrel::sync {

void SyncPlanStore::prune_and_store(const std::string& plan_id, SyncPlan plan) {
  std::lock_guard lock(mutex_);
  prune_sync_plans();
  // Any created time the caller set is overwritten with the time of storing.
  plan.created = now_();
  plans_.insert_or_assign(plan_id, std::move(plan));
}

void SyncPlanStore::store_sync_plan(const std::string& plan_id, SyncPlan plan) {
  std::lock_guard lock(mutex_);
  // Unlike prune_and_store, this keeps the plan's own created time and evicts nothing.
  plans_.insert_or_assign(plan_id, std::move(plan));
}

std::optional<SyncPlan> SyncPlanStore::find_sync_plan(const std::string& plan_id) {
  std::lock_guard lock(mutex_);
  auto found = plans_.find(plan_id);
  if (found == plans_.end()) return std::nullopt;
  SyncPlan plan = std::move(found->second);
  plans_.erase(found);
  return plan;
}

bool SyncPlanStore::expired(const SyncPlan& plan) const {
  return now_() - plan.created > kPlanLifetime;
}

std::vector<std::string> SyncPlanStore::plan_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [id, plan] : plans_) ids.push_back(id);
  return ids;
}

void SyncPlanStore::prune_sync_plans() {
  const auto now = now_();
  std::erase_if(plans_, [&](const auto& entry) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - entry.second.created) >=
           kPlanLifetime;
  });
  // At kPlanCap entries, one plan is evicted, so the insert that follows keeps the count at the
  // cap.
  if (plans_.size() < kPlanCap) return;
  auto oldest = plans_.begin();
  for (auto it = plans_.begin(); it != plans_.end(); ++it) {
    if (it->second.created < oldest->second.created) oldest = it;
  }
  plans_.erase(oldest);
}

SyncPlanStore& sync_plan_store() {
  static SyncPlanStore store;
  return store;
}

}  // namespace ombrel::sync
