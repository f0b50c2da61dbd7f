/*
 * Ends a rule run under the store's lock in a fixed order. First the baseline is saved. Then the
 * facts about the rule are read once into EndFacts, and put_watches_back, end_status and
 * update_snapshot all use them. Last, the running mark is cleared and the next due time is set.
 * Reading the pause request erases it, so the facts must be taken exactly once per run end. The
 * snapshot is updated and published only while the rule still has a runtime entry.
 */
#include "sync/rule_run/run_end.hpp"

#include <algorithm>

namespace ombrel::sync {
namespace {

bool has_failed_result(const std::vector<PathResult>& results) {
  return std::any_of(results.begin(), results.end(),
                     [](const PathResult& r) { return r.outcome == "failed"; });
}

// A run that compared nothing while it had a session leaves the baseline alone. Without a session
// it goes on to the check of `changed`.
void save_baseline(SyncRuleState& state, RunEnd& end) {
  const bool no_decision = std::holds_alternative<NoDecision>(end.outcome);
  if (no_decision && end.session) return;
  const auto record = state.records.find(end.rule_id);
  // A deleted rule, or a baseline the run never changed, needs no swap and no write.
  if (record == state.records.end() || !end.baseline.changed) return;
  // The stored baseline the run replaces, and the journal file the save replaces, are freed
  // with `end`, after the lock is released.
  record->second.baseline.swap(end.baseline.paths);
  if (state.load_error) return;  // nothing is written once the journal is unusable
  // A failed save sets load_error, so later ends skip writing and the status shows an error. The
  // swapped baseline stays in memory regardless.
  if (auto saved = save_sync_rule_journal(state, &end.replaced_journal); !saved) {
    state.load_error = "sync journal: " + format_app_error(saved.error());
  }
}

// Taken after the save, so a save that just failed already shows in load_error.
struct EndFacts {
  bool enabled = false;
  bool pause_requested = false;
  bool trigger_pending = false;
  bool transport_changed = false;
  std::optional<std::string> load_error;
};

void put_watches_back(SyncRuleState& state, RunEnd& end, const EndFacts& facts,
                      Snapshot* snapshot) {
  // A paused or deleted rule gets no watches back. Its watch states stay in `end` and are freed
  // with it, and the shown remote watch is cleared.
  if (facts.pause_requested || !state.records.contains(end.rule_id)) {
    if (snapshot) snapshot->remote_watch.reset();
    return;
  }
  // The remote watch is not kept when a trigger waits, when the host's session moved, or when
  // remote watching is off for all rules.
  const bool keep_remote =
      !facts.trigger_pending && !facts.transport_changed && !state.remote_watch_disabled;
  if (end.local) state.local_watches.insert_or_assign(end.rule_id, std::move(*end.local));
  std::optional<std::string> shown;
  if (keep_remote && end.remote) {
    // The mode is shown only when the run had a session. A watch kept without one shows as none.
    if (end.session) shown = end.remote->helper ? "active" : "polling";
    state.remote_watches.insert_or_assign(end.rule_id, std::move(*end.remote));
  }
  if (snapshot) snapshot->remote_watch = shown;
  end.local.reset();
  end.remote.reset();
}

// Checked in priority order. A disabled rule shows paused even with a journal error, and a journal
// error outranks a pending pause. Only a run with a session reports its own outcome.
std::string_view end_status(const RunEnd& end, const EndFacts& facts) {
  if (!facts.enabled) return kStatusPaused;
  if (facts.load_error) return kStatusError;
  if (facts.pause_requested) return kStatusWaiting;
  if (!end.session) return kStatusWaiting;
  if (std::holds_alternative<AppError>(end.outcome)) return kStatusError;
  if (std::holds_alternative<NoDecision>(end.outcome)) return kStatusWatching;
  // Any failed path makes the whole run a conflict, e.g. three completed and one failed gives
  // conflict.
  return has_failed_result(std::get<std::vector<PathResult>>(end.outcome)) ? kStatusConflict
                                                                           : kStatusWatching;
}

void update_snapshot(Snapshot& snapshot, const RunEnd& end, const EndFacts& facts,
                     std::uint64_t unix_now) {
  snapshot.status = std::string(end_status(end, facts));
  const bool no_decision = std::holds_alternative<NoDecision>(end.outcome);
  // last_run moves only for a run that compared something with a session.
  if (end.session && !no_decision) snapshot.last_run = unix_now;
  // A pause keeps the old results and shows only a journal error, if any.
  if (facts.pause_requested) {
    snapshot.error = facts.load_error;
    return;
  }
  // A run error replaces the shown error, hiding a journal error.
  if (const auto* error = std::get_if<AppError>(&end.outcome)) {
    snapshot.error = format_app_error(*error);
    return;
  }
  if (no_decision) return;
  const auto& results = std::get<std::vector<PathResult>>(end.outcome);
  snapshot.error = facts.load_error;
  // New results replace the old list whole. An empty list instead keeps only the old completed
  // entries, dropping stale failures.
  if (!results.empty()) {
    snapshot.results = results;
    return;
  }
  std::erase_if(snapshot.results, [](const PathResult& r) { return r.outcome != "completed"; });
}

}  // namespace

void finish_rule_run(SyncRuleState& state, RunEnd& end, const RunEndContext& context) {
  save_baseline(state, end);

  EndFacts facts;
  facts.load_error = state.load_error;
  facts.pause_requested = state.pausing.erase(end.rule_id) > 0;
  const auto record = state.records.find(end.rule_id);
  facts.enabled = record != state.records.end() && record->second.rule.enabled;
  facts.trigger_pending = state.pending_triggers.contains(end.rule_id);
  // Only checked when remote watching is on and a lookup was given. A host with no session now
  // also differs from a run that had one.
  facts.transport_changed = !state.remote_watch_disabled && context.session_of_host &&
                            context.session_of_host(end.host_id) != end.session;

  const auto runtime = state.runtimes.find(end.rule_id);
  Snapshot* snapshot = runtime == state.runtimes.end() ? nullptr : &runtime->second;
  put_watches_back(state, end, facts, snapshot);
  if (snapshot) {
    update_snapshot(*snapshot, end, facts, context.unix_now);
    if (context.publish) context.publish(*snapshot);
  }
  state.running.erase(end.rule_id);

  // Erasing the due time makes the rule due at once. Otherwise it is `now` plus the interval, e.g.
  // 30 seconds later for an interval of 30. A deleted rule is always due now, so the else branch
  // only runs with `record` valid.
  const bool due_now = facts.transport_changed || (facts.pause_requested && facts.enabled) ||
                       facts.trigger_pending || record == state.records.end();
  if (due_now) {
    state.next_due.erase(end.rule_id);
  } else {
    state.next_due.insert_or_assign(
        end.rule_id, context.now + std::chrono::seconds(record->second.rule.interval_seconds));
  }
}

}  // namespace ombrel::sync
