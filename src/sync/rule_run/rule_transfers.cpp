/*
 * Finds a rule's transfers in the engine by the task id its plans carry, and settles those that
 * ended while no run was looking. has_unfinished_transfer and finished_rule_transfers each scan a
 * snapshot taken with clone_all. commit_finished_transfers compares each finished transfer's guard
 * with freshly taken inventories and writes a baseline entry only where both agree.
 */
#include "sync/rule_run/rule_transfers.hpp"

#include "sync/rule_run/rule_decision.hpp"

namespace ombrel::sync {
namespace {

bool owned_by(const transfers::TransferEntry& entry, const std::string& owner) {
  return entry.presentation.get().task_id == owner;
}

std::optional<Identity> entry_of(const Inventory& inventory, const std::string& path) {
  const auto found = inventory.find(path);
  if (found == inventory.end()) return std::nullopt;
  return found->second;
}

}  // namespace

bool has_unfinished_transfer(transfers::TransferEngine& engine, const std::string& owner) {
  for (const auto& [id, entry] : engine.board.registry.clone_all()) {
    if (owned_by(*entry, owner) && !entry->done().load()) return true;
  }
  return false;
}

std::vector<FinishedTransfer> finished_rule_transfers(transfers::TransferEngine& engine,
                                                      const std::string& owner, const Rule& rule) {
  std::vector<FinishedTransfer> out;
  for (const auto& [id, entry] : engine.board.registry.clone_all()) {
    // Errored, running or unfinished transfers are skipped, as are those without a sync guard or
    // guarding roots other than the rule's current ones.
    if (!owned_by(*entry, owner) || !entry->done().load() || entry->running.load()) continue;
    if (entry->error().get()) continue;
    const std::optional<transfers::TransferSpec> spec = entry->spec().get();
    if (!spec || !spec->sync_guard) continue;
    const transfers::Guard& guard = *spec->sync_guard;
    if (guard.local_root != rule.local_path || guard.remote_root != rule.remote_path) continue;
    out.push_back(FinishedTransfer{spec->direction, guard});
  }
  return out;
}

void commit_finished_transfers(const std::vector<FinishedTransfer>& finished,
                               const Inventory& local, const Inventory& remote,
                               RunBaseline& baseline) {
  for (const FinishedTransfer& transfer : finished) {
    const std::string& path = transfer.guard.path;
    const std::optional<Identity> l = entry_of(local, path);
    const std::optional<Identity> r = entry_of(remote, path);
    const bool upload = transfer.direction == transfers::TransferDirection::kUpload;
    // The source side is the one copied from: local for an upload, remote for a download. If it no
    // longer matches what the guard recorded, the path is left to the decision.
    const bool source_unchanged = upload ? identity_matches_baseline(transfer.guard.local, l)
                                         : identity_matches_baseline(transfer.guard.remote, r);
    if (source_unchanged && identities_equal(l, r)) baseline.put(path, Baseline{l, r});
  }
}

}  // namespace ombrel::sync
