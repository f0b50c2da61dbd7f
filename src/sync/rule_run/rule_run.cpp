/*
 * Runs one pass of two-way sync for one due rule and starts the scheduler that launches such
 * passes. run_sync_rule builds a RunEnd that RuleRun and the end step share by reference.
 * take_watches moves the rule's watches, pending trigger and delete allowance out of the registry
 * under its lock. run refreshes both inventories, settles earlier finished transfers, decides
 * every path, then applies uploads and downloads as stored plans and verifies what each copied.
 * finish_rule_run then records whatever the RunEnd holds, including the baseline run updated,
 * under the lock again.
 */
#include "sync/rule_run/rule_run.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <utility>

#include <sys/stat.h>

#include "base/time_limits.hpp"
#include "base/uuid.hpp"
#include "sftp/shared_sftp_session.hpp"
#include "sync/exclusion_rules.hpp"
#include "sync/plan_apply.hpp"
#include "sync/plan_store.hpp"
#include "sync/resolved_roots.hpp"
#include "sync/rule_run/deletion_guard.hpp"
#include "sync/rule_run/local_inventory.hpp"
#include "sync/rule_run/rule_decision.hpp"
#include "sync/rule_run/rule_transfers.hpp"
#include "sync/rule_run/rule_verify.hpp"
#include "sync/rule_run/run_end.hpp"
#include "sync/rule_run/run_inventories.hpp"
#include "sync/rules/sync_rule_registry.hpp"
#include "sync/scan_items.hpp"
#include "sync/sync_cancelled.hpp"

namespace ombrel::sync {
namespace {

std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before the epoch gives a negative count, which is clamped to 0 rather than wrapped
  // by the unsigned cast.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The rule's local root as a real folder, resolved to its canonical path.
Expected<std::filesystem::path, AppError> check_local_root(const std::string& root) {
  struct stat status {};
  // lstat does not follow a link at the root itself, so a root that is a symbolic link fails the
  // folder test below; errno is read straight after the failing call.
  if (::lstat(root.c_str(), &status) != 0) return unexpected(map_local_failure(root, errno));
  if (!S_ISDIR(status.st_mode)) return unexpected(parse_app_error(kRootNotRealDirectory));
  std::error_code error;
  // A canonicalisation failure goes through the same local-failure mapping as lstat, with its
  // error code.
  std::filesystem::path canonical = std::filesystem::canonical(root, error);
  if (error) return unexpected(map_local_failure(root, error.value()));
  // "<link>/" passes the real-folder test through its link.
  if (local_root_is_filesystem_root(root)) return unexpected(parse_app_error(kInvalidSyncRule));
  return canonical;
}

std::vector<std::string> paths_of(const std::vector<Change>& changes) {
  std::vector<std::string> out;
  out.reserve(changes.size());
  for (const Change& change : changes) out.push_back(change.path);
  return out;
}

// Adds records to the run's results, which stay in path order; records come after results
// of the same path, and keep their own order.
void merge_in_path_order(std::vector<PathResult>& results, std::vector<PathResult> records) {
  // Precondition: `results` is already sorted by path. stable_sort keeps records of one path in
  // their given order, and inplace_merge keeps the first range first on equal paths. Example:
  // results for a and c, plus records for c then b, sort to b, c and merge to a, b, c (result), c
  // (record).
  if (records.empty()) return;
  const auto by_path = [](const PathResult& a, const PathResult& b) { return a.path < b.path; };
  std::stable_sort(records.begin(), records.end(), by_path);
  const auto middle = static_cast<std::ptrdiff_t>(results.size());
  results.insert(results.end(), std::make_move_iterator(records.begin()),
                 std::make_move_iterator(records.end()));
  std::inplace_merge(results.begin(), results.begin() + middle, results.end(), by_path);
}

// The run between its start and its end step; the end step reads `end`.
class RuleRun {
 public:
  // rule_ refers into `due`, which run_sync_rule keeps alive in its coroutine frame. Offline, the
  // session string is empty, and run returns before sftp_ is used.
  RuleRun(RuleRunEnv& env, const DueRule& due, RunEnd& end)
      : env_(env),
        rule_(due.record.rule),
        owner_(rule_owner(rule_.id)),
        end_(end),
        sftp_(end.session.value_or(std::string())) {}

  // Step 1, under the lock.
  bool take_watches() {
    return env_.registry->locked([&](SyncRuleState& state) {
      const auto runtime = state.runtimes.find(rule_.id);
      bool was_watching = runtime != state.runtimes.end() && runtime->second.status == "watching";
      if (auto local = state.local_watches.extract(rule_.id))
        end_.local = std::move(local.mapped());
      if (auto remote = state.remote_watches.extract(rule_.id)) {
        end_.remote = std::move(remote.mapped());
      }
      watch_enabled_ = !state.remote_watch_disabled;
      // A pending trigger forces a fresh look: the local watch is dropped, the remote watch
      // restarts with the trigger as its reason, and was_watching is cleared so run cannot end
      // early with NoDecision.
      if (auto trigger = state.pending_triggers.extract(rule_.id)) {
        end_.local.reset();
        end_.remote = RemoteWatchState{};
        end_.remote->reason = std::move(trigger.mapped());
        was_watching = false;
      }
      // An offline run would spend the user's allowance without deciding anything.
      if (end_.session) {
        if (auto confirmed = state.confirmed_deletes.extract(rule_.id)) {
          confirmed_deletes_ = confirmed.mapped();
        }
      }
      if (!end_.remote) end_.remote = RemoteWatchState{};
      return was_watching;
    });
  }

  asio::awaitable<RunOutcome> run(bool was_watching) {
    // Offline: nothing is scanned or decided, and any confirmed deletes stay in the registry
    // because take_watches left them there.
    if (!end_.session) co_return NoDecision{};
    // A transfer carrying this rule's owner as task id and not yet done fails the run with the
    // waiting message until it is resumed or cancelled.
    if (has_unfinished_transfer(*env_.engine, owner_)) {
      co_return parse_app_error(kWaitingForRuleTransfer);
    }
    auto registration = env_.operations->register_operation(owner_);
    if (!registration) co_return std::move(registration).error();
    std::optional<transfers::OperationGuard> held(std::move(*registration));
    if (!still_enabled()) co_return sync_cancelled_error();

    auto canonical = check_local_root(rule_.local_path);
    if (!canonical) co_return std::move(canonical).error();
    // Requests are named first: GCC 12 mishandles temporaries inside a co_await expression.
    LocalInventoryRequest local_request{rule_.local_path,
                                        *canonical,
                                        rule_.excludes,
                                        owner_,
                                        held->cancel(),
                                        env_.app,
                                        env_.timing.local_watch_max_age,
                                        [this] { env_.registry->mark_rule_scanning(owner_); },
                                        env_.watch_service};
    // Yields whether the local side changed and leaves the inventory and skipped records in
    // end_.local, which every step below reads.
    auto local_changed = co_await refresh_local_inventory(std::move(local_request), end_.local);
    if (!local_changed) co_return std::move(local_changed).error();

    RemoteWatchPass pass{rule_.remote_path, *end_.session, rule_.excludes, held->cancel(), owner_,
                         watch_enabled_,    env_.app,      &sftp_};
    auto remote = co_await watch_remote_root(*end_.remote, std::move(pass), env_.timing.remote);
    if (!remote) co_return std::move(remote).error();
    const bool remote_unchanged = std::holds_alternative<RemoteUnchanged>(*remote);
    // Both watches report no change since a watched run, so no decision is made and the baseline
    // is left as it was.
    if (was_watching && remote_unchanged && !*local_changed) co_return NoDecision{};

    std::vector<PathResult> excluded;
    for (const auto& [path, skipped] : end_.local->skipped) {
      if (skipped.message == kExcludedByRule) excluded.push_back(skipped);
    }
    // A ScanResult means the remote side was listed afresh and its inventory is moved in;
    // otherwise the watch's stored inventory is used through a pointer.
    auto* listed = std::get_if<ScanResult>(&*remote);
    inventories_.take(end_.local->inventory, listed ? nullptr : &end_.remote->inventory,
                      listed ? std::move(listed->inventory) : Inventory(), excluded);
    // The operation registration ends once both inventories are taken; the decision and applies
    // run without it.
    held.reset();

    const Inventory& local = inventories_.local();
    const Inventory& remote_now = inventories_.remote();
    // Transfers that finished after an earlier run ended enter the baseline first, so the decision
    // sees those paths as settled rather than changed.
    commit_finished_transfers(finished_rule_transfers(*env_.engine, owner_, rule_), local,
                              remote_now, end_.baseline);
    RuleDecision decision = decide_rule_paths(rule_, local, remote_now, end_.baseline);
    // A deletion halt fails the run before anything is applied.
    if (auto halt = rule_deletion_halt(decision, local, remote_now, end_.baseline.paths,
                                       confirmed_deletes_)) {
      co_return parse_app_error(*halt);
    }
    std::vector<PathResult> results = std::move(decision.results);
    merge_in_path_order(results, unsyncable_names(listed));
    // Uploads first, then downloads; an empty side stores no plan. If any upload result is not
    // completed, downloads are not applied this run.
    for (const bool upload : {true, false}) {
      const std::vector<Change>& changes = upload ? decision.uploads : decision.downloads;
      if (changes.empty()) continue;
      auto applied = co_await apply(changes, upload);
      if (!applied) co_return std::move(applied).error();
      const bool all_completed = std::all_of(
          applied->begin(), applied->end(), [](const auto& r) { return r.outcome == "completed"; });
      results.insert(results.end(), applied->begin(), applied->end());
      if (!all_completed) break;
    }
    // The remote pass, the applies and the verifications share one session, closed once
    // nothing more is applied; its close error fails the run. On any earlier failure it is
    // dropped unclosed.
    auto closed = sftp_.finish(Expected<void, AppError>{});
    if (!closed) co_return std::move(closed).error();
    co_return results;
  }

  void give_back_inventories() { inventories_.give_back(); }

 private:
  bool still_enabled() { return env_.registry->sync_owner_enabled(owner_); }

  // Both sides' records of names the scans never sync, the local ones first: the user sees
  // them in every run's results for as long as they exist.
  std::vector<PathResult> unsyncable_names(const ScanResult* listed) const {
    // With a fresh remote listing its skipped records come from the scan, otherwise from those the
    // watch kept.
    std::vector<PathResult> out;
    const auto keep = [&](const PathResult& record) {
      if (is_unsyncable_name_record(record)) out.push_back(record);
    };
    for (const auto& entry : end_.local->skipped) keep(entry.second);
    if (listed) {
      for (const PathResult& record : listed->skipped) keep(record);
    } else {
      for (const auto& entry : end_.remote->skipped) keep(entry.second);
    }
    return out;
  }

  // The side to be written hears of the coming writes, so its next run reads them again.
  void announce(const std::vector<std::string>& paths, bool upload) {
    // Uploads go to the remote watch's record of sync writes; downloads to the local watch's
    // change tracker, only when the local side has one.
    if (upload) {
      record_sync_writes(*end_.remote, paths);
      return;
    }
    if (!end_.local || !end_.local->changes) return;
    end_.local->changes->announce(std::vector<std::filesystem::path>(paths.begin(), paths.end()));
  }

  std::string store_plan(const std::vector<Change>& changes, bool upload) {
    transfers::Presentation presentation;
    // owner_ as task_id is what has_unfinished_transfer and finished_rule_transfers match to find
    // this rule's transfers.
    presentation.options = transfers::TransferOptions{true, false, false};
    presentation.host_id = rule_.host_id;
    presentation.host_name = rule_.host_name;
    presentation.task_id = owner_;
    CompareRequest request{
        owner_,
        *end_.session,
        rule_.local_path,
        rule_.remote_path,
        upload ? transfers::TransferDirection::kUpload : transfers::TransferDirection::kDownload,
        rule_.excludes,
        rule_.propagate_deletes,
        std::move(presentation)};
    const std::string plan_id = uuid_v4();
    sync_plan_store().store_sync_plan(
        plan_id, SyncPlan{std::move(request), changes, std::chrono::steady_clock::now(),
                          inventories_.share_local(), inventories_.share_remote(), false});
    return plan_id;
  }

  void mark_syncing() {
    env_.registry->locked([&](SyncRuleState& state) {
      if (state.pausing.contains(rule_.id)) return;
      if (auto runtime = state.runtimes.find(rule_.id); runtime != state.runtimes.end()) {
        runtime->second.status = kStatusSyncing;
      }
    });
  }

  asio::awaitable<Expected<std::vector<PathResult>, AppError>> apply(
      const std::vector<Change>& changes, bool upload) {
    // Checked before each direction, so disabling the rule after the uploads stops the downloads.
    if (!still_enabled()) co_return unexpected(sync_cancelled_error());
    const std::vector<std::string> paths = paths_of(changes);
    // Announced before the plan is stored and applied, so every write of the plan is already known
    // to the watch when it lands.
    announce(paths, upload);
    const std::string plan_id = store_plan(changes, upload);
    mark_syncing();
    auto results = co_await apply_sync_plan(*env_.app, owner_, plan_id, paths,
                                            rule_.propagate_deletes, &sftp_);
    if (!results) co_return unexpected(std::move(results).error());

    // Only completed paths are read again; the rest keep their old baseline entry and are decided
    // again next run.
    std::vector<std::string> completed;
    for (const PathResult& result : *results) {
      if (result.outcome == "completed") completed.push_back(result.path);
    }
    if (!completed.empty()) {
      auto client = co_await sftp_.client();
      if (!client) co_return unexpected(std::move(client).error());
      VerifyRequest verify{rule_.local_path,
                           rule_.remote_path,
                           upload,
                           &inventories_.local(),
                           &inventories_.remote(),
                           std::move(completed),
                           [this] { return still_enabled(); }};
      // A verification error fails the run even though the copies were made.
      auto verified = co_await verify_completed_paths(std::move(verify), **client, end_.baseline);
      if (!verified) co_return unexpected(std::move(verified).error());
    }
    co_return results;
  }

  RuleRunEnv& env_;
  const Rule& rule_;
  const std::string owner_;
  RunEnd& end_;
  bool watch_enabled_ = true;
  std::optional<std::uint64_t> confirmed_deletes_;  // the user's allowance for this run
  RunInventories inventories_;
  sftp::SharedSftpSession sftp_;
};

}  // namespace

asio::awaitable<void> run_sync_rule(RuleRunEnv env, DueRule due) {
  // The baseline starts from the picked record; the outcome starts as NoDecision until run
  // overwrites it.
  RunEnd end{due.record.rule.id, due.record.rule.host_id,
             due.session,        RunBaseline{std::move(due.record.baseline), false},
             NoDecision{},       std::nullopt,
             std::nullopt,       UniqueFd()};
  RuleRun run(env, due, end);
  const bool was_watching = run.take_watches();
  end.outcome = co_await run.run(was_watching);
  run.give_back_inventories();

  RunEndContext context{env.session_of_host, std::chrono::steady_clock::now(), unix_seconds_now(),
                        [&](const Snapshot& snapshot) {
                          if (env.app) env.app->emit(kRulesEvent, snapshot_to_json(snapshot));
                        }};
  env.registry->locked([&](SyncRuleState& state) { finish_rule_run(state, end, context); });
  // The scope and whatever the run still holds go after the lock.
}

void start_sync_rule_scheduler(AppHandle& app) {
  transfers::TransferEngine& engine = transfers::transfer_engine();
  // The lambda copies env into each run; app is captured by reference and must outlive the
  // scheduler task.
  RuleRunEnv env{&app,
                 &sync_rule_registry(),
                 &engine,
                 &transfers::operation_registry(),
                 engine.sessions.online_session_of_host,
                 local_watch_service(),
                 RuleTiming::standard()};
  SchedulerEnv scheduler{env.session_of_host, &engine.scopes};
  app.runtime().spawn(run_sync_scheduler(
      sync_rule_registry(), std::move(scheduler), env.timing.pass_pause,
      [&app, env](DueRule due) { app.runtime().spawn(run_sync_rule(env, std::move(due))); }));
}

RuleTiming RuleTiming::standard() {
  RuleTiming timing;
  timing.pass_pause = scaled_limit(timing.pass_pause);
  // Scaled in milliseconds, truncated to whole seconds, floored at one second: a scaled 300 ms
  // truncates to 0 s and becomes 1 s.
  timing.local_watch_max_age = std::max(
      std::chrono::seconds(1), std::chrono::duration_cast<std::chrono::seconds>(scaled_limit(
                                   std::chrono::milliseconds(timing.local_watch_max_age))));
  timing.remote = RemoteWatchTiming::standard();
  return timing;
}

}  // namespace ombrel::sync
