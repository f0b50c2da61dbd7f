/*
 * Lists the whole remote tree for one pass and may start a helper first. start_due decides whether
 * a start is tried. start_helper either leaves a running helper in the state or records why none
 * runs and when to try again. full_remote_scan then lists the tree through the session's client.
 * It keeps the listing as the state's inventory only when a helper is held afterwards; otherwise
 * it hands the listing straight back.
 */
#include "sync/remote_watch/remote_full_scan.hpp"

#include <memory>
#include <utility>

#include "sftp/shared_sftp_session.hpp"
#include "sync/diagnostics/sync_diagnostics.hpp"
#include "sync/exclusion_rules.hpp"
#include "sync/remote_watch/watch_pass_support.hpp"
#include "sync/rules/sync_rule_registry.hpp"
#include "sync/sync_cancelled.hpp"

namespace ombrel::sync {
namespace {

// A start is due only with watching on, no helper held, and either no retry time or one that has
// passed.
bool start_due(const RemoteWatchState& state, const RemoteWatchPass& pass) {
  if (!pass.watch_enabled || state.helper) return false;
  return !state.retry_after || WatchClock::now() >= *state.retry_after;
}

// Leaves a running helper in the state, or logs why none runs and sets the retry time.
asio::awaitable<void> start_helper(RemoteWatchState& state, const RemoteWatchPass& pass,
                                   const RemoteWatchTiming& timing,
                                   std::shared_ptr<sftp::SftpClient> client) {
  // The helper is started on the same client the listing will use.
  auto started = co_await start_watch_helper(std::move(client), pass.session_id, pass.remote_root,
                                             WatchClock::now(), timing.start_limit);
  if (started) {
    write_sync_diagnostic(pass.operation_id, "watch_started", Json::object());
    state.helper = std::move(*started);
    // A successful start clears any pending retry time.
    state.retry_after.reset();
    co_return;
  }
  const WatchStartFailure& failure = started.error();
  // A refusal also logs the helper's own reason, or "other" when it gave none.
  if (failure.failure == WatchFailure::kHelperUnavailable) {
    const HelperReason reason = failure.helper_reason.value_or(HelperReason::kOther);
    write_sync_diagnostic(pass.operation_id, "watch_unavailable",
                          Json{{"reason", helper_reason_word(reason)}});
  }
  // A timed-out start has its own word; other failures use the general failure word.
  const std::string_view word = failure.failure == WatchFailure::kTimedOut
                                    ? kStartTimeoutWord
                                    : watch_failure_word(failure.failure);
  write_sync_diagnostic(pass.operation_id, "watch_start_failed", Json{{"reason", word}});
  // Any failed start sets a retry time, and until it passes start_due declines to start another.
  state.retry_after = WatchClock::now() + timing.retry_delay;
}

}  // namespace

asio::awaitable<Expected<RemoteScan, AppError>> full_remote_scan(RemoteWatchState& state,
                                                                 const RemoteWatchPass& pass,
                                                                 const RemoteWatchTiming& timing,
                                                                 std::string reason) {
  // Writes recorded earlier are dropped, because the full listing sees them anyway.
  state.sync_writes.clear();
  auto matcher = build_exclusion_matcher(pass.excludes);
  // Invalid exclusion lines fail the pass before anything is logged or scanned.
  if (!matcher) co_return unexpected(std::move(matcher).error());

  const WatchClock::time_point started = WatchClock::now();
  write_sync_diagnostic(
      pass.operation_id, "remote_scan",
      Json{{"mode", "full"}, {"reason", reason}, {"watchEnabled", pass.watch_enabled}});
  sync_rule_registry().mark_rule_scanning(pass.operation_id);

  // The scan starts out as a cancelled error, which stays the result when a stop arrives before
  // the listing begins.
  Expected<ScanResult, AppError> scan = unexpected(sync_cancelled_error());
  sftp::SharedSftpSession own(pass.session_id);
  sftp::SharedSftpSession& session = pass.shared_session ? *pass.shared_session : own;
  auto client = co_await session.client();
  // Without a client the scan fails and no helper start is tried.
  if (!client) {
    scan = unexpected(std::move(client).error());
  } else {
    // The helper starts before the listing, so changes made while the tree is read reach its next
    // poll.
    if (start_due(state, pass)) co_await start_helper(state, pass, timing, *client);
    if (!pass.cancel.stop_requested()) {
      // Named: g++ 12 copies an aggregate built inside a co_await expression bytewise.
      ScanRequest request{pass.remote_root, "", *client, progress_target(pass), pass.cancel};
      auto shared = std::make_shared<const ExclusionMatcher>(std::move(*matcher));
      scan = co_await scan_sync_root(std::move(request), std::move(shared));
    }
    // Once a client was obtained, the scan result always passes through own's finish.
    scan = own.finish(std::move(scan));
  }

  // Entries are logged as null when the scan failed.
  write_sync_diagnostic(pass.operation_id, "remote_scan_finished",
                        Json{{"mode", "full"},
                             {"durationMs", elapsed_ms(started)},
                             {"entries", scan ? Json(scan->inventory.size()) : Json(nullptr)},
                             {"errorCode", error_code_or_null(scan ? nullptr : &scan.error())}});
  if (!scan) {
    // A failed scan drops the helper, even one started in this pass.
    state.helper.reset();
    co_return unexpected(std::move(scan).error());
  }
  // With no helper held, the listing goes back to the caller and the state's inventory is left
  // untouched.
  if (!state.helper) co_return RemoteScan(std::move(*scan));

  // With a helper held, the listing becomes the kept inventory and the skipped entries are
  // rebuilt, keyed by path.
  state.inventory = std::move(scan->inventory);
  state.skipped.clear();
  for (PathResult& record : scan->skipped) {
    std::string path = record.path;
    state.skipped.insert_or_assign(std::move(path), std::move(record));
  }
  // This time starts the countdown to the next periodic reconciliation.
  state.helper->last_full_scan = WatchClock::now();
  co_return RemoteScan(RemoteRefreshed{});
}

}  // namespace ombrel::sync
