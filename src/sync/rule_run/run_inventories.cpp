/*
 * Gives a run its two inventories as shared pointers. When no excluded path has to be removed, a
 * kept inventory is moved out of its watch state (lent) and a listing is moved in (owned), and
 * give_back returns the lent ones. Otherwise both sides are copied and filtered, and nothing is
 * lent.
 */
#include "sync/rule_run/run_inventories.hpp"

#include <utility>

#include "sync/exclusion_rules.hpp"

namespace ombrel::sync {

void RunInventories::take(Inventory& local_kept, Inventory* remote_kept, Inventory remote_listed,
                          const std::vector<PathResult>& local_skipped) {
  // The exclusion check looks at whichever remote inventory the run would use.
  const Inventory& remote_now = remote_kept ? *remote_kept : remote_listed;
  if (!holds_excluded_paths(local_kept, local_skipped) &&
      !holds_excluded_paths(remote_now, local_skipped)) {
    local_.lend(local_kept);
    if (remote_kept) {
      remote_.lend(*remote_kept);
    } else {
      remote_.own(std::move(remote_listed));
    }
    return;
  }
  // Copies, so the watch states keep what the scans saw. The listing is moved, since nothing keeps
  // it.
  Inventory local = local_kept;
  Inventory remote = remote_kept ? *remote_kept : std::move(remote_listed);
  drop_excluded_paths(local, remote, local_skipped);
  local_.own(std::move(local));
  remote_.own(std::move(remote));
}

void RunInventories::give_back() {
  local_.give_back();
  remote_.give_back();
}

void RunInventories::Side::lend(Inventory& kept) {
  lender = &kept;
  // The watch state's inventory is left moved-from until give_back.
  inventory = std::make_shared<Inventory>(std::move(kept));
}

void RunInventories::Side::own(Inventory owned) {
  lender = nullptr;
  inventory = std::make_shared<Inventory>(std::move(owned));
}

void RunInventories::Side::give_back() {
  if (!lender) return;
  // A plan that was never taken out of the store still shares it: that one keeps its view.
  if (inventory.use_count() == 1) {
    *lender = std::move(*inventory);
  } else {
    *lender = *inventory;
  }
  lender = nullptr;
}

}  // namespace ombrel::sync
