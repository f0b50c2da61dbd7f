#pragma once

// Comparisons kept in memory until they are applied: one process-wide map plan id → plan
// behind one mutex, held only for map work. A comparison prunes before it stores, so stale
// plans (1,800 s or older) go and at most eight stay; taking a plan out removes it, so a
// plan is applied at most once.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sync/change_classification.hpp"
#include "sync/compare_request.hpp"
#include "sync/inventory.hpp"

namespace ombrel::sync {

inline constexpr std::chrono::seconds kPlanLifetime{1'800};
inline constexpr std::size_t kPlanCap = 8;

// Both inventories are shared, never changed: a rule run hands the ones it decided on to its
// plans without copying them (an apply that makes folders works on its own copy).
using SharedInventory = std::shared_ptr<const Inventory>;

inline SharedInventory share_inventory(Inventory inventory) {
  return std::make_shared<const Inventory>(std::move(inventory));
}

struct SyncPlan {
  CompareRequest request;
  std::vector<Change> changes;
  std::chrono::steady_clock::time_point created;
  SharedInventory local = share_inventory({});
  SharedInventory remote = share_inventory({});
  bool verify_on_apply = false;  // true for a comparison's plan: apply scans again first
};

class SyncPlanStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit SyncPlanStore(Clock now = [] { return std::chrono::steady_clock::now(); })
      : now_(std::move(now)) {}

  std::chrono::steady_clock::time_point now() const { return now_(); }

  // A comparison's store: prunes, then keeps the plan under `plan_id`, created now.
  void prune_and_store(const std::string& plan_id, SyncPlan plan);
  // Without pruning (rule runs); a plan under the same id is replaced.
  void store_sync_plan(const std::string& plan_id, SyncPlan plan);
  // Takes the plan out.
  std::optional<SyncPlan> find_sync_plan(const std::string& plan_id);
  // More than 1,800 s since it was stored (1,800 s exactly still passes).
  bool expired(const SyncPlan& plan) const;

  std::vector<std::string> plan_ids() const;

 private:
  void prune_sync_plans();  // with the mutex held

  Clock now_;
  mutable std::mutex mutex_;
  std::map<std::string, SyncPlan> plans_;
};

// The process-wide store, made on first use.
SyncPlanStore& sync_plan_store();

}  // namespace ombrel::sync
