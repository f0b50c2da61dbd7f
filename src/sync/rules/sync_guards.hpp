#pragma once

// Folder sync's side of the transfer engine's SyncGuard: a sync-owned copy commits only
// while its rule still owns it and, on both sides, the root is still a real folder, every
// parent of the path is still a folder and the path itself is exactly as compared (same
// identity where it existed, still absent where it did not). Nothing here keeps state.

#include <memory>

#include "connections/connection_hooks.hpp"
#include "sync/inventory.hpp"
#include "sync/rules/sync_rule_registry.hpp"
#include "transfers/sync_guard.hpp"

namespace ombrel::sync {

// Every ancestor of the guard's path as a folder on both sides, then the path with the
// identity the comparison saw on each side where it saw one.
struct GuardExpectations {
  Inventory local;
  Inventory remote;
};
GuardExpectations guard_expectations(const transfers::Guard& guard);

std::shared_ptr<transfers::SyncGuard> make_rule_sync_guard(SyncRuleRegistry& registry);

// The connection manager's question: whether an enabled rule works on the host.
std::shared_ptr<connections::SyncRuleQuery> make_sync_rule_query(SyncRuleRegistry& registry);

}  // namespace ombrel::sync
