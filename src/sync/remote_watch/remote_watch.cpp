/*
 * Runs one pass of the remote watch. WatchPass::run checks the transport, takes the scan reason,
 * and takes the helper out of the state before polling it. A changes reply leads to an incremental
 * pass, an unchanged result, or a periodic full scan. A reset, a failed poll or a failed
 * incremental pass drops the helper and falls back to a full scan. The helper goes back into the
 * state only on the successful paths. Between passes, record_sync_writes collects the rule's own
 * writes for the next poll to report. check_remote_transport clears the state whenever the session
 * changes.
 */
#include "sync/remote_watch/remote_watch.hpp"

#include <memory>
#include <utility>

#include "base/time_limits.hpp"
#include "sync/diagnostics/sync_diagnostics.hpp"
#include "sync/exclusion_rules.hpp"
#include "sync/remote_watch/changed_paths.hpp"
#include "sync/remote_watch/incremental_pass.hpp"
#include "sync/remote_watch/remote_full_scan.hpp"
#include "sync/remote_watch/watch_pass_support.hpp"
#include "sync/rules/sync_rule_registry.hpp"
#include "sync/sync_cancelled.hpp"

namespace ombrel::sync {
namespace {

// A reason set earlier, such as a changed transport or an exceeded write budget, wins and is used
// only once. Otherwise the reason is disabled watching, a polling fallback while a retry time is
// set, or the initial inventory.
std::string take_reason(RemoteWatchState& state, bool watch_enabled) {
  std::optional<std::string> reason = std::exchange(state.reason, std::nullopt);
  if (reason) return std::move(*reason);
  if (!watch_enabled) return std::string(kScanWatchDisabled);
  return std::string(state.retry_after ? kScanPollingFallback : kScanInitialInventory);
}

// The helper is held by the pass from the poll on; `state.helper` is empty meanwhile.
class WatchPass {
 public:
  WatchPass(RemoteWatchState& state, RemoteWatchPass pass, RemoteWatchTiming timing)
      : state_(state), pass_(std::move(pass)), timing_(timing) {}

  asio::awaitable<Expected<RemoteScan, AppError>> run() {
    // The session counts as the transport only with watching on; with watching off the transport
    // is empty.
    check_remote_transport(state_,
                           pass_.watch_enabled ? std::optional(pass_.session_id) : std::nullopt);
    std::string reason = take_reason(state_, pass_.watch_enabled);
    // After this move every early return leaves state.helper empty unless a branch puts the helper
    // back.
    WatchHelperPtr helper = std::move(state_.helper);
    // With no helper the pass scans fully, and that scan may start one.
    if (!helper) co_return co_await full_scan(std::move(reason));

    auto reply = co_await exchange_watch_helper(*helper, std::string(kWatchPollLine),
                                                WatchClock::now() + timing_.poll_limit,
                                                pass_.cancel.get_token());
    // A stop during the exchange returns before the reply is read, so the recorded writes stay as
    // they were.
    if (pass_.cancel.stop_requested()) co_return unexpected(sync_cancelled_error());
    PollOutcome outcome = read_poll_reply(std::move(reply), state_.sync_writes);
    // Only a changes reply keeps the helper.
    if (!std::holds_alternative<PollChanges>(outcome)) helper.reset();
    if (const auto* reset = std::get_if<PollReset>(&outcome)) {
      write_sync_diagnostic(pass_.operation_id, "watch_reset",
                            Json{{"reason", helper_reason_word(reset->reason)}});
      // A reset sets no retry time, so this full scan can start a new helper at once.
      co_return co_await full_scan(std::string(kScanWatchReset));
    }
    if (const auto* failed = std::get_if<PollFailure>(&outcome)) {
      const Json helper_reason =
          failed->helper_reason ? Json(helper_reason_word(*failed->helper_reason)) : Json(nullptr);
      write_sync_diagnostic(pass_.operation_id, "watch_poll_failed",
                            Json{{"reason", failed->word}, {"helperReason", helper_reason}});
      // A failed poll sets a retry time, so the full scan below does not restart the helper
      // straight away.
      state_.retry_after = WatchClock::now() + timing_.retry_delay;
      co_return co_await full_scan(std::string(kScanWatchPollFailed));
    }
    PollChanges changes = std::get<PollChanges>(std::move(outcome));
    co_return co_await after_changes(std::move(helper), std::move(changes));
  }

 private:
  asio::awaitable<Expected<RemoteScan, AppError>> full_scan(std::string reason) {
    co_return co_await full_remote_scan(state_, pass_, timing_, std::move(reason));
  }

  asio::awaitable<Expected<RemoteScan, AppError>> after_changes(WatchHelperPtr helper,
                                                                PollChanges changes) {
    // The helper goes back into the state before the reconciling scan, so that scan keeps its
    // listing and resets last_full_scan. The reported changes are not used.
    if (WatchClock::now() - helper->last_full_scan >= timing_.reconcile_after) {
      state_.helper = std::move(helper);
      co_return co_await full_scan(std::string(kScanPeriodicReconciliation));
    }
    // An empty change set needs no exclusion matcher and no listing.
    if (changes.changed.empty()) {
      state_.helper = std::move(helper);
      co_return RemoteScan(RemoteUnchanged{});
    }
    auto matcher = build_exclusion_matcher(pass_.excludes);
    if (!matcher) co_return unexpected(std::move(matcher).error());
    // The excluded count goes into the log entries that follow.
    const std::size_t excluded = drop_excluded_changes(changes.changed, *matcher);
    if (changes.changed.empty()) {
      write_sync_diagnostic(pass_.operation_id, "watch_changes_ignored",
                            Json{{"reason", "excluded_paths"}, {"paths", excluded}});
      state_.helper = std::move(helper);
      co_return RemoteScan(RemoteUnchanged{});
    }

    write_sync_diagnostic(pass_.operation_id, "remote_scan",
                          Json{{"mode", "incremental"},
                               {"reason", "changed_paths"},
                               {"paths", changes.changed.size()},
                               {"notified", changes.notified},
                               {"syncWrites", changes.sync_writes},
                               {"excluded", excluded}});
    sync_rule_registry().mark_rule_scanning(pass_.operation_id);
    const WatchClock::time_point started = WatchClock::now();
    auto passed = co_await run_incremental_pass(
        state_, pass_, changes.changed,
        std::make_shared<const ExclusionMatcher>(std::move(*matcher)));
    write_sync_diagnostic(
        pass_.operation_id, "remote_scan_finished",
        Json{{"mode", "incremental"},
             {"durationMs", elapsed_ms(started)},
             {"errorCode", error_code_or_null(passed ? nullptr : &passed.error())}});
    if (passed) {
      // Only a successful incremental pass puts the helper back.
      state_.helper = std::move(helper);
      co_return RemoteScan(RemoteRefreshed{});
    }
    // A cancelled pass returns without a full scan, and the helper, held only here, is dropped
    // with it.
    if (pass_.cancel.stop_requested()) co_return unexpected(sync_cancelled_error());
    helper.reset();
    // Any other failure drops the helper and scans fully. No retry time is set, so that scan may
    // start a fresh helper.
    co_return co_await full_scan(std::string(kScanIncrementalFailed));
  }

  RemoteWatchState& state_;
  RemoteWatchPass pass_;
  RemoteWatchTiming timing_;
};

}  // namespace

// Each default limit is passed through scaled_limit.
RemoteWatchTiming RemoteWatchTiming::standard() {
  RemoteWatchTiming timing;
  timing.start_limit = scaled_limit(timing.start_limit);
  timing.poll_limit = scaled_limit(timing.poll_limit);
  timing.retry_delay = scaled_limit(timing.retry_delay);
  timing.reconcile_after = scaled_limit(timing.reconcile_after);
  return timing;
}

bool check_remote_transport(RemoteWatchState& state, const std::optional<std::string>& session) {
  // An unchanged transport leaves everything alone; with watching off both sides are empty, so
  // this returns false.
  if (state.transport == session) return false;
  std::optional<std::string> reason;
  // On the first transport, a reason already pending is kept. Replacing a known transport sets the
  // transport-changed reason instead.
  if (!state.transport) {
    reason = std::move(state.reason);
  } else {
    reason = std::string(kScanTransportChanged);
  }
  // The reset drops the helper, the kept inventory, the skipped entries, the recorded writes and
  // any retry time.
  state = RemoteWatchState{};
  state.transport = session;
  state.reason = std::move(reason);
  return true;
}

void record_sync_writes(RemoteWatchState& state, const std::vector<std::string>& paths) {
  // Without a held helper nothing is recorded.
  if (!state.helper) return;
  // The union is built on a copy so the bound is checked before the state changes.
  std::set<std::string> writes = state.sync_writes;
  writes.insert(paths.begin(), paths.end());
  // Past the budget the helper is dropped and a reason is left, so the next pass scans fully and
  // logs why.
  if (writes.size() > kMaxSyncWrites) {
    state.helper.reset();
    state.sync_writes.clear();
    state.reason = std::string(kScanSyncWriteBudget);
    return;
  }
  state.sync_writes = std::move(writes);
}

asio::awaitable<Expected<RemoteScan, AppError>> watch_remote_root(RemoteWatchState& state,
                                                                  RemoteWatchPass pass,
                                                                  RemoteWatchTiming timing) {
  WatchPass watch(state, std::move(pass), timing);
  co_return co_await watch.run();
}

}  // namespace ombrel::sync
