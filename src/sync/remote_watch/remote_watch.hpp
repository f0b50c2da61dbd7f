#pragma once

// A rule's watch of its remote tree, kept between runs, and the pass each run makes over
// it. With remote watching on and a helper running, the pass polls the helper and lists
// again only the subtrees it reports; when nothing changed it tells the run to reuse the
// kept inventory. Otherwise, and whenever the helper fails, resets or the kept inventory
// is too old, it lists the whole tree, starting a helper first so the next run can be
// incremental. Every decision goes to the sync diagnostics log.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "sftp/shared_sftp_session.hpp"
#include "ssh/progress/progress_operations.hpp"
#include "sync/inventory.hpp"
#include "sync/remote_watch/watch_helper.hpp"
#include "sync/root_scan.hpp"

namespace ombrel::sync {

// More own writes than this between two polls drop the helper: the next pass lists all.
inline constexpr std::size_t kMaxSyncWrites = 4096;

// Why a full scan was made, as the diagnostics log reports it.
inline constexpr std::string_view kScanTransportChanged = "transport_changed";
inline constexpr std::string_view kScanSyncWriteBudget = "sync_write_budget";
inline constexpr std::string_view kScanWatchDisabled = "watch_disabled";
inline constexpr std::string_view kScanInitialInventory = "initial_inventory";
inline constexpr std::string_view kScanPollingFallback = "polling_fallback";
inline constexpr std::string_view kScanWatchReset = "watch_reset";
inline constexpr std::string_view kScanWatchPollFailed = "watch_poll_failed";
inline constexpr std::string_view kScanPeriodicReconciliation = "periodic_reconciliation";
inline constexpr std::string_view kScanIncrementalFailed = "incremental_scan_failed";

// Every wait of a pass; the composition root scales them for tests (time_limits.hpp).
struct RemoteWatchTiming {
  std::chrono::milliseconds start_limit{10'000};
  std::chrono::milliseconds poll_limit{10'000};
  std::chrono::milliseconds retry_delay{60'000};       // after a failed start or poll
  std::chrono::milliseconds reconcile_after{900'000};  // a full scan under a running helper
  // The values above through scaled_limit.
  static RemoteWatchTiming standard();
};

// One rule's watch between runs. The run owns it for the length of a pass.
struct RemoteWatchState {
  std::optional<std::string> transport;  // the file session it belongs to; none while off
  WatchHelperPtr helper;
  std::optional<std::chrono::steady_clock::time_point> retry_after;
  Inventory inventory;  // as of the last scan made while a helper ran
  std::map<std::string, PathResult> skipped;
  std::set<std::string> sync_writes;  // remote paths the rule's own transfers wrote
  std::optional<std::string> reason;  // the reason the next full scan reports
};

// With watching on, `session` is the file session picked for the run; none with watching
// off or no session. A state of another transport is replaced by a fresh one (its helper
// dropped) whose reason is "transport_changed", or the old reason while the old transport
// was none. True when the state was replaced.
bool check_remote_transport(RemoteWatchState& state, const std::optional<std::string>& session);

// Before a run applies its uploads: with a helper, the paths join `sync_writes`, or, past
// kMaxSyncWrites, the helper is dropped and the next scan reports "sync_write_budget".
// Without a helper nothing is recorded.
void record_sync_writes(RemoteWatchState& state, const std::vector<std::string>& paths);

// The remote side has not changed since the state's inventory.
struct RemoteUnchanged {};
// Listed by this pass and kept in the state: its `inventory` and `skipped` entries are the
// remote side now (a full listing under a running helper, or an incremental pass). The run
// reads them there instead of a copy.
struct RemoteRefreshed {};
// A full listing the state does not keep (no helper runs) is handed over as it is.
using RemoteScan = std::variant<RemoteUnchanged, RemoteRefreshed, ScanResult>;

struct RemoteWatchPass {
  std::string remote_root;
  std::string session_id;
  std::vector<std::string> excludes;
  ssh::CancelFlag cancel;
  std::string operation_id;  // "sync-rule:<id>": the log's "operation", progress, scanning
  bool watch_enabled = true;
  AppHandle* app = nullptr;  // for "sync://progress"; null: silent
  // The caller's session on `session_id`, which the caller closes; null: the pass opens
  // and closes one of its own.
  sftp::SharedSftpSession* shared_session = nullptr;
};

// One pass over `state`. Helper trouble never fails it (it falls back to a full listing);
// an invalid exclusion, a session that cannot be opened or closed, a failed listing and a
// cancel ("sftp.sync_cancelled") do.
asio::awaitable<Expected<RemoteScan, AppError>> watch_remote_root(
    RemoteWatchState& state, RemoteWatchPass pass,
    RemoteWatchTiming timing = RemoteWatchTiming::standard());

}  // namespace ombrel::sync
