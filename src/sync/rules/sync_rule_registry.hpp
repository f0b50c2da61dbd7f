#pragma once

// The one place where sync rules live while the program runs: the stored records with
// their baselines, each rule's published run state, and the bookkeeping the scheduler,
// rule runs and watchers share. One lock guards all of it. Lock order: this lock before a
// connection entry's, the scope list, the operation registry or the transfer registry,
// never the reverse; nothing waits on the network under it, but the journal write (file
// I/O with flushes) happens inside it so that writers are serialised.
//
// What other code asks without the lock: sync_owner_enabled (transfer runners, the
// journal ticker, plan apply), rule_enabled, has_enabled_rule (the connection manager) and
// mark_rule_scanning (rule runs).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"
#include "sync/local_watch/local_watch_state.hpp"
#include "sync/remote_watch/remote_watch.hpp"
#include "sync/rules/rule_runtime.hpp"
#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync {

inline constexpr std::size_t kMaxSyncRules = 100;
inline constexpr std::string_view kInvalidSyncRule =
    "invalid sync rule; use absolute non-root directories and a 2\u20133600 second interval";
inline constexpr std::string_view kOverlappingSyncRoots =
    "enabled sync rules cannot use overlapping roots";
inline constexpr std::string_view kDuplicateSyncRuleIds = "duplicate sync rule IDs in journal";

// Why a rule's next run must start from fresh watches and full scans.
inline constexpr std::string_view kTriggerRequestedScan = "requested_scan";
inline constexpr std::string_view kTriggerWatchSettingChanged = "watch_setting_changed";

struct SyncRuleState {
  std::optional<std::string> load_error;  // display form of an AppError; never cleared
  std::set<std::string> running;
  std::set<std::string> pausing;  // saved disabled while running; treated as disabled
  std::map<std::string, std::chrono::steady_clock::time_point> next_due;
  // Each rule's watches between runs; a run takes them out and puts them back at its end.
  // Dropping a state stops its watch.
  std::map<std::string, LocalWatchState> local_watches;
  std::map<std::string, RemoteWatchState> remote_watches;
  std::map<std::string, std::string> pending_triggers;
  // File deletions per side the user let the next run make after it halted; that run takes
  // the allowance whatever it then does.
  std::map<std::string, std::uint64_t> confirmed_deletes;
  std::map<std::string, Record> records;
  std::map<std::string, Snapshot> runtimes;
  bool remote_watch_disabled = false;
  // Set once by set-up; until then saves succeed without writing.
  std::optional<std::filesystem::path> journal_path;
};

class SyncRuleRegistry {
 public:
  // Runs `work` with the state under the lock; `work` must not wait or call back in.
  template <class Work>
  decltype(auto) locked(Work&& work) {
    std::lock_guard lock(mutex_);
    return work(state_);
  }

  // True for no owner or one that is not "sync-rule:"; else whether the rule exists, is
  // enabled and has no pause pending.
  bool sync_owner_enabled(const std::optional<std::string>& owner);
  // The rule exists, is enabled and has no pause pending.
  bool rule_enabled(const std::string& rule_id);
  // Whether a stored enabled rule works on the host.
  bool has_enabled_rule(const std::string& host_id);
  // For "sync-rule:<id>" unless the id is pausing: status "scanning", error cleared.
  void mark_rule_scanning(const std::string& operation_id);

 private:
  std::mutex mutex_;
  SyncRuleState state_;
};

// The process's registry, made on first use.
SyncRuleRegistry& sync_rule_registry();

// With the lock held. Checks 1 to 11 (the rule alone), then overlap with the other
// enabled stored rules (for an enabled rule), then the exclusion lines compile.
Expected<void, AppError> validate_sync_rule(const SyncRuleState& state, const Rule& rule);

// With the lock held. The load error when there is one; nothing without a journal path;
// else the records and the switch written durably.
Expected<void, AppError> save_sync_rule_journal(const SyncRuleState& state,
                                                UniqueFd* replaced = nullptr);

// The start-up load of <data dir>/sync-rules.json into the registry; a missing file is an
// empty journal. A failure is kept as the load error and printed once as "Sync rule journal
// unavailable: <code>: <detail>"; so is an unresolved folder, but without a load error.
// True when the journal path was set (the rule scheduler may start).
bool load_sync_rule_journal(SyncRuleRegistry& registry,
                            const Result<std::filesystem::path>& data_dir);

}  // namespace ombrel::sync
