/*
 * Implements the rule commands on a SyncRuleRegistry. Listing copies snapshots under the lock and
 * builds JSON after it; saving validates, stores and journals a rule, then updates its snapshot
 * and bookkeeping and leaves transfer cancellation until the lock is released. Deleting, scanning
 * and the remote watch switch only edit the shared SyncRuleState maps. The wrappers at the end
 * apply each command to the process-wide registry.
 */
#include "sync/rules/sync_rule_commands.hpp"

#include <utility>
#include <vector>

#include "sync/resolved_roots.hpp"
#include "sync/rules/rule_paths.hpp"
#include "transfers/operation_registry.hpp"

namespace ombrel::sync {
namespace {

Unexpected<AppError> fail(std::string_view text) { return unexpected(parse_app_error(text)); }

// Puts the state of the rule that was just stored into its Snapshot.
void publish_saved_rule(SyncRuleState& state, const Rule& rule, bool only_enabled) {
  // A first save creates the runtime; an existing one is edited in place, so lastRun survives.
  auto [slot, created] = state.runtimes.try_emplace(rule.id, new_rule_runtime(rule));
  Snapshot& snapshot = slot->second;
  snapshot.rule = rule;
  // A rule still in `pausing` has a run winding down, so its status shows the change is not in
  // effect yet: enabled again gives resuming, still disabled gives pausing.
  const bool stopping = state.pausing.contains(rule.id);
  if (rule.enabled) {
    snapshot.status = stopping ? kStatusResuming : kStatusWaiting;
  } else {
    snapshot.status = stopping ? kStatusPausing : kStatusPaused;
    snapshot.remote_watch.reset();
  }
  snapshot.error.reset();
  // When only `enabled` changed, completed results still describe the same rule and stay; results
  // with any other outcome go. Any other edit clears them all.
  if (only_enabled) {
    std::erase_if(snapshot.results,
                  [](const PathResult& result) { return result.outcome != "completed"; });
  } else {
    snapshot.results.clear();
  }
}

struct SaveOutcome {
  std::vector<std::string> transfers_to_cancel;
};

// Runs under the store's lock. Every refusal comes before any change, and runtime, watches and
// pausing are touched only after the journal write succeeds.
Expected<SaveOutcome, AppError> save_locked(SyncRuleState& state, RuleWork& work, Rule rule) {
  if (auto valid = validate_sync_rule(state, rule); !valid) return unexpected(valid.error());
  const auto stored_slot = state.records.find(rule.id);
  // The limit applies only to new ids, so editing an existing rule passes when the store is full.
  if (stored_slot == state.records.end() && state.records.size() >= kMaxSyncRules) {
    return fail(kTooManySyncRules);
  }
  std::optional<Record> stored;
  if (stored_slot != state.records.end()) stored = stored_slot->second;
  const std::optional<Rule> stored_rule =
      stored ? std::optional<Rule>(stored->rule) : std::optional<Rule>();
  const bool active = state.running.contains(rule.id);
  bool only_enabled = rule_unchanged(stored_rule, rule);
  // A running rule can only be toggled: saving it unchanged returns without a journal write, and a
  // change to any other field is refused.
  if (active) {
    if (!stored) return fail(kPauseBeforeEditing);
    if (rules_equal(stored->rule, rule)) return SaveOutcome{};
    if (!only_enabled) return fail(kPauseBeforeEditing);
  }

  Record record{rule, {}};
  // The baseline is kept only when host, roots and exclusions match; any other edit starts with an
  // empty baseline, since the old one would describe other paths.
  if (stored && rules_cover_same_paths(stored->rule, rule)) record.baseline = stored->baseline;
  state.records.insert_or_assign(rule.id, std::move(record));
  if (auto saved = save_sync_rule_journal(state); !saved) {
    // A failed journal write puts back the previous record, or removes a new one, so memory
    // matches the journal.
    if (stored) {
      state.records.insert_or_assign(rule.id, std::move(*stored));
    } else {
      state.records.erase(rule.id);
    }
    return unexpected(saved.error());
  }

  // Marking a disabled running rule as pausing makes enabled_in report it off while its run winds
  // down.
  if (active && !rule.enabled) state.pausing.insert(rule.id);
  // The user allowed deletions of the rule as it was when it halted.
  state.confirmed_deletes.erase(rule.id);
  publish_saved_rule(state, rule, only_enabled);
  state.next_due.erase(rule.id);
  if (rule.enabled) return SaveOutcome{};

  // A disabled rule loses its watches, its operation's cancel flag is set, and its unfinished
  // transfers are returned for cancelling once the lock is gone.
  state.local_watches.erase(rule.id);
  state.remote_watches.erase(rule.id);
  const std::string owner = rule_owner(rule.id);
  work.cancel_operation(owner);
  return SaveOutcome{work.unfinished_transfers(owner)};
}

}  // namespace

Expected<Json, AppError> list_sync_rules(SyncRuleRegistry& registry) {
  auto copies =
      registry.locked([](SyncRuleState& state) -> Expected<std::vector<Snapshot>, AppError> {
        // While the journal failed to load, listing answers with that error rather than an empty
        // list.
        if (state.load_error) return unexpected(parse_app_error(*state.load_error));
        std::vector<Snapshot> out;
        out.reserve(state.runtimes.size());
        for (const auto& [id, snapshot] : state.runtimes) out.push_back(snapshot);
        return out;
      });
  if (!copies) return unexpected(std::move(copies).error());
  Json rows = Json::array();
  for (const Snapshot& snapshot : *copies) rows.push_back(snapshot_to_json(snapshot));
  return rows;
}

Expected<void, AppError> save_sync_rule(SyncRuleRegistry& registry, RuleWork& work, Rule rule) {
  // What the local root names is asked of the file system, so outside the store's lock. The
  // journal's own rules are not asked again on load: a link changed since is refused by the
  // run instead of locking every rule out.
  if (local_root_is_filesystem_root(rule.local_path)) return fail(kInvalidSyncRule);
  auto outcome = registry.locked(
      [&](SyncRuleState& state) { return save_locked(state, work, std::move(rule)); });
  if (!outcome) return unexpected(std::move(outcome).error());
  // Outside the store's lock: cancelling takes the transfer registry's lock and writes the
  // transfer journal.
  for (const std::string& transfer_id : outcome->transfers_to_cancel) {
    // The first transfer that fails to cancel ends the loop with its error; the rule stays saved
    // and earlier transfers stay cancelled.
    if (auto cancelled = work.cancel_transfer(transfer_id); !cancelled) return cancelled;
  }
  return {};
}

Expected<void, AppError> delete_sync_rule(SyncRuleRegistry& registry, const std::string& rule_id) {
  return registry.locked([&](SyncRuleState& state) -> Expected<void, AppError> {
    // An id with no record still writes the journal and succeeds.
    if (state.running.contains(rule_id)) return fail(kPauseBeforeDeleting);
    std::optional<Record> removed;
    if (auto found = state.records.find(rule_id); found != state.records.end()) {
      removed = std::move(found->second);
      state.records.erase(found);
    }
    if (auto saved = save_sync_rule_journal(state); !saved) {
      // The removed record is put back on a failed write; runtime and bookkeeping are dropped only
      // after a good one.
      if (removed) state.records.emplace(rule_id, std::move(*removed));
      return saved;
    }
    state.runtimes.erase(rule_id);
    state.next_due.erase(rule_id);
    state.local_watches.erase(rule_id);
    state.remote_watches.erase(rule_id);
    state.pending_triggers.erase(rule_id);
    state.confirmed_deletes.erase(rule_id);
    return {};
  });
}

Expected<void, AppError> scan_sync_rule(SyncRuleRegistry& registry, const std::string& rule_id,
                                        std::optional<std::uint64_t> confirmed_deletes) {
  return registry.locked([&](SyncRuleState& state) -> Expected<void, AppError> {
    const auto found = state.records.find(rule_id);
    if (found == state.records.end() || !found->second.rule.enabled) {
      return fail(kEnableBeforeScanning);
    }
    state.next_due.erase(rule_id);
    // Replaces any pending trigger, so the run reports requested_scan.
    state.pending_triggers.insert_or_assign(rule_id, std::string(kTriggerRequestedScan));
    // Without a count, an earlier confirmation for the rule is left as it was.
    if (confirmed_deletes) state.confirmed_deletes.insert_or_assign(rule_id, *confirmed_deletes);
    return {};
  });
}

Expected<bool, AppError> set_sync_remote_watch(SyncRuleRegistry& registry,
                                               std::optional<bool> enabled) {
  return registry.locked([&](SyncRuleState& state) -> Expected<bool, AppError> {
    const bool on = !state.remote_watch_disabled;
    // A missing argument, or one equal to the current setting, only reads and writes no journal.
    if (!enabled || *enabled == on) return on;
    state.remote_watch_disabled = !*enabled;
    if (auto saved = save_sync_rule_journal(state); !saved) {
      state.remote_watch_disabled = !on;
      return unexpected(saved.error());
    }
    // After a real change every enabled rule drops its remote watch and due time and gets the
    // watch-setting trigger, unless a trigger is already pending, which try_emplace keeps.
    for (const auto& [id, record] : state.records) {
      if (!record.rule.enabled) continue;
      state.remote_watches.erase(id);
      state.next_due.erase(id);
      if (auto runtime = state.runtimes.find(id); runtime != state.runtimes.end()) {
        runtime->second.remote_watch.reset();
      }
      state.pending_triggers.try_emplace(id, std::string(kTriggerWatchSettingChanged));
    }
    return *enabled;
  });
}

Expected<Json, AppError> sync_rules_list() { return list_sync_rules(sync_rule_registry()); }

Expected<void, AppError> sync_rule_save(AppHandle& app, Rule rule) {
  auto work =
      make_rule_work(transfers::operation_registry(), transfers::transfer_engine(), app.events());
  return save_sync_rule(sync_rule_registry(), *work, std::move(rule));
}

Expected<void, AppError> sync_rule_delete(std::string rule_id) {
  return delete_sync_rule(sync_rule_registry(), rule_id);
}

Expected<void, AppError> sync_rule_scan(std::string rule_id,
                                        std::optional<std::uint64_t> confirmed_deletes) {
  return scan_sync_rule(sync_rule_registry(), rule_id, confirmed_deletes);
}

Expected<bool, AppError> sync_remote_watch(std::optional<bool> enabled) {
  return set_sync_remote_watch(sync_rule_registry(), enabled);
}

}  // namespace ombrel::sync
