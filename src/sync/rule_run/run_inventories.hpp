#pragma once

// The two inventories a rule run decides on, from its quick exit to its end, without copies
// of whole trees: each is lent out of the watch state that keeps it (or owned, for a listing
// no state keeps) and shared with the run's plans. When paths a scan excluded must be
// dropped from them, the run works on copies instead, for the watch states keep what the
// scans saw.

#include <memory>
#include <vector>

#include "sync/inventory.hpp"
#include "sync/plan_store.hpp"

namespace ombrel::sync {

class RunInventories {
 public:
  RunInventories() = default;
  RunInventories(const RunInventories&) = delete;
  RunInventories& operator=(const RunInventories&) = delete;

  // `local_kept` is the local watch state's inventory. `remote_kept` is the remote state's,
  // or null when the remote side is `remote_listed`, a listing the state does not keep.
  // `local_skipped` are the local scan's skipped entries (those excluded by rule count).
  void take(Inventory& local_kept, Inventory* remote_kept, Inventory remote_listed,
            const std::vector<PathResult>& local_skipped);

  const Inventory& local() const { return *local_.inventory; }
  const Inventory& remote() const { return *remote_.inventory; }
  SharedInventory share_local() const { return local_.inventory; }
  SharedInventory share_remote() const { return remote_.inventory; }

  // Lent inventories go back into their watch states (copied only when a plan still holds
  // one); to be called before the states are used again.
  void give_back();

 private:
  struct Side {
    Inventory* lender = nullptr;
    std::shared_ptr<Inventory> inventory = std::make_shared<Inventory>();

    void lend(Inventory& kept);
    void own(Inventory inventory);
    void give_back();
  };

  Side local_;
  Side remote_;
};

}  // namespace ombrel::sync
