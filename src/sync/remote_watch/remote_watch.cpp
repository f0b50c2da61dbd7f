#include "sync/remote_watch/remote_watch.hpp"

#include <utility>

#include "base/time_limits.hpp"
#include "sftp/sftp_session.hpp"
#include "sync/diagnostics/sync_diagnostics.hpp"
#include "sync/exclusion_rules.hpp"
#include "sync/rules/sync_rule_registry.hpp"

namespace ombrel::sync {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t elapsed_ms(Clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

Json error_code_or_null(const Expected<ScanResult, AppError>& scan) {
  if (scan) return nullptr;
  return std::string(error_code_text(scan.error().code));
}

std::string take_reason(RemoteWatchState& state, bool watch_enabled) {
  std::optional<std::string> reason = std::exchange(state.reason, std::nullopt);
  if (reason) return std::move(*reason);
  if (!watch_enabled) return std::string(kScanWatchDisabled);
  return std::string(state.retry_after ? kScanPollingFallback : kScanInitialInventory);
}

// The whole remote tree listed on a session of its own.
asio::awaitable<Expected<RemoteScan, AppError>> full_scan(RemoteWatchState& state,
                                                          const RemoteWatchPass& pass,
                                                          std::string reason) {
  state.sync_writes.clear();
  auto matcher = build_exclusion_matcher(pass.excludes);
  if (!matcher) co_return unexpected(std::move(matcher).error());

  const Clock::time_point started = Clock::now();
  write_sync_diagnostic(
      pass.operation_id, "remote_scan",
      Json{{"mode", "full"}, {"reason", reason}, {"watchEnabled", pass.watch_enabled}});
  sync_rule_registry().mark_rule_scanning(pass.operation_id);

  Expected<ScanResult, AppError> scan = unexpected(AppError{ErrorCode::kSftpSyncCancelled, {}});
  auto session = co_await sftp::open_sftp_session(pass.session_id);
  if (!session) {
    scan = unexpected(std::move(session).error());
  } else {
    if (!pass.cancel.stop_requested()) {
      std::optional<ScanProgressTarget> progress;
      if (pass.app) progress = ScanProgressTarget{pass.app, pass.operation_id};
      scan = co_await scan_sync_root(
          ScanRequest{pass.remote_root, "", session->shared_client(), progress, pass.cancel},
          std::make_shared<const ExclusionMatcher>(std::move(*matcher)));
    }
    scan = sftp::finish_sftp_session(std::move(scan), *session);
  }

  write_sync_diagnostic(pass.operation_id, "remote_scan_finished",
                        Json{{"mode", "full"},
                             {"durationMs", elapsed_ms(started)},
                             {"entries", scan ? Json(scan->inventory.size()) : Json(nullptr)},
                             {"errorCode", error_code_or_null(scan)}});
  if (!scan) {
    state.helper.reset();
    co_return unexpected(std::move(scan).error());
  }
  co_return RemoteScan(std::move(*scan));
}

}  // namespace

RemoteWatchTiming RemoteWatchTiming::standard() {
  RemoteWatchTiming timing;
  timing.start_limit = scaled_limit(timing.start_limit);
  timing.poll_limit = scaled_limit(timing.poll_limit);
  timing.retry_delay = scaled_limit(timing.retry_delay);
  timing.reconcile_after = scaled_limit(timing.reconcile_after);
  return timing;
}

bool check_remote_transport(RemoteWatchState& state, const std::optional<std::string>& session) {
  if (state.transport == session) return false;
  std::optional<std::string> reason;
  if (!state.transport) {
    reason = std::move(state.reason);
  } else {
    reason = std::string(kScanTransportChanged);
  }
  state = RemoteWatchState{};
  state.transport = session;
  state.reason = std::move(reason);
  return true;
}

void record_sync_writes(RemoteWatchState& state, const std::vector<std::string>& paths) {
  if (!state.helper) return;
  std::set<std::string> writes = state.sync_writes;
  writes.insert(paths.begin(), paths.end());
  if (writes.size() > kMaxSyncWrites) {
    state.helper.reset();
    state.sync_writes.clear();
    state.reason = std::string(kScanSyncWriteBudget);
    return;
  }
  state.sync_writes = std::move(writes);
}

// Without a helper every pass lists the whole tree: the polling form of the watch.
asio::awaitable<Expected<RemoteScan, AppError>> watch_remote_root(RemoteWatchState& state,
                                                                  RemoteWatchPass pass,
                                                                  RemoteWatchTiming timing) {
  static_cast<void>(timing);
  check_remote_transport(state, pass.watch_enabled ? std::optional(pass.session_id) : std::nullopt);
  std::string reason = take_reason(state, pass.watch_enabled);
  state.helper.reset();
  co_return co_await full_scan(state, pass, std::move(reason));
}

}  // namespace ombrel::sync
