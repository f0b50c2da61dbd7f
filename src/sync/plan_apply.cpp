/*
 * Takes an apply request from a stored plan to per-row results: it registers the operation, takes
 * the plan out of the store and checks it, holds an exclusive transfer scope when the plan asks
 * for verification, and gets an SFTP client from the caller's shared session or from one of its
 * own. On that session it checks the mirror's remote root, re-scans both sides when asked to,
 * applies the selected rows in order, and then copies folder metadata. Any failure before the rows
 * start refuses the whole apply with one AppError; after that, failures become per-row results.
 */
#include "sync/plan_apply.hpp"

#include <utility>

#include "sync/apply_checks.hpp"
#include "sync/apply_progress.hpp"
#include "sync/apply_rows.hpp"
#include "sync/entry_identity.hpp"
#include "sync/exclusion_rules.hpp"
#include "sync/held_scope.hpp"
#include "sync/resolved_roots.hpp"
#include "sync/root_scan.hpp"
#include "transfers/local_file_operations.hpp"
#include "transfers/record_write.hpp"
#include "transfers/transfer_metadata.hpp"

namespace ombrel::sync {
namespace {

AppError whole_apply_error(std::string text) { return parse_app_error(text); }

// Steps 2 to 8 of the preparation: the plan out of the store (for good), then what it
// must be before either side is touched.
Expected<SyncPlan, AppError> take_checked_plan(ApplyEnv& env, const ApplyRequest& request) {
  // find_sync_plan removes the plan, so even a refused apply uses it up, and a retry with the same
  // id gets kComparisonExpired.
  std::optional<SyncPlan> plan = env.plans.find_sync_plan(request.plan_id);
  if (!plan || env.plans.expired(*plan)) {
    return unexpected(whole_apply_error(std::string(kComparisonExpired)));
  }
  if (auto selection = check_plan_selection(*plan, request.selected, request.allow_deletes);
      !selection) {
    return unexpected(whole_apply_error(selection.error()));
  }
  if (!env.engine.sync_guard->sync_owner_enabled(plan->request.presentation.task_id)) {
    return unexpected(whole_apply_error(transfers::kOperationCancelled));
  }
  if (auto roots = check_mirror_roots(*plan); !roots) {
    return unexpected(whole_apply_error(roots.error()));
  }
  // Only the local half of the mirror's root check can run here; the remote half waits for the
  // session.
  if (plan->request.mirror && local_root_is_filesystem_root(plan->request.local_path)) {
    return unexpected(whole_apply_error(std::string(kMirrorFilesystemRoot)));
  }
  if (auto mass = check_mass_deletion(*plan, request.selected, request.confirmed_deletes); !mass) {
    return unexpected(whole_apply_error(mass.error()));
  }
  return std::move(*plan);
}

std::optional<std::string> scope_host(ApplyEnv& env, const SyncPlan& plan) {
  if (env.engine.sessions.host_of_session) {
    // The session's host is preferred; the plan's presentation host_id is used when
    // host_of_session is unset or returns nothing.
    if (auto host = env.engine.sessions.host_of_session(plan.request.session_id)) return host->id;
  }
  return plan.request.presentation.host_id;
}

// The entries are compared pairwise in iteration order, by key and by identity_equal, once the
// sizes match.
bool same_inventory(const Inventory& a, const Inventory& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.first == y.first && identity_equal(x.second, y.second);
         });
}

// A comparison's plan is only as good as the trees it saw: both roots are scanned again, as
// the comparison scanned them, and any difference refuses the whole apply.
asio::awaitable<Expected<void, AppError>> verify_unchanged(ApplyEnv& env, const SyncPlan& plan,
                                                           std::shared_ptr<sftp::SftpClient> client,
                                                           const ssh::CancelFlag& cancel,
                                                           const std::string& op_id) {
  std::optional<ScanProgressTarget> progress;
  if (env.app) progress = ScanProgressTarget{env.app, op_id};
  ScanRequest local_side{plan.request.local_path, "", nullptr, progress, cancel};
  auto local = co_await scan_with_exclusions(plan.request.excludes, std::move(local_side));
  if (!local) co_return unexpected(std::move(local).error());
  ScanRequest remote_side{plan.request.remote_path, "", std::move(client), progress, cancel};
  auto remote = co_await scan_with_exclusions(plan.request.excludes, std::move(remote_side));
  if (!remote) co_return unexpected(std::move(remote).error());
  std::vector<PathResult> skipped = std::move(local->skipped);
  skipped.insert(skipped.end(), remote->skipped.begin(), remote->skipped.end());
  drop_excluded_paths(local->inventory, remote->inventory, skipped);
  // Any difference from the plan's inventories, on either side, refuses every row.
  if (!same_inventory(local->inventory, *plan.local) ||
      !same_inventory(remote->inventory, *plan.remote)) {
    co_return unexpected(whole_apply_error(std::string(kDirectoriesChanged)));
  }
  co_return Expected<void, AppError>{};
}

PathResult row_result(const SyncPlan& plan, const Change& row, const Result<void>& outcome,
                      bool cancelled) {
  // A row starts as "completed"; a failure sets the message, and a stop request sets "cancelled"
  // even for a row that succeeded or failed, keeping any failure message.
  PathResult result{row.path, target_path_of(plan, row.path), "completed", std::nullopt};
  if (!outcome) {
    result.outcome = "failed";
    result.message = outcome.error();
  }
  if (cancelled) result.outcome = "cancelled";
  return result;
}

// Times and permissions of the folders the apply made, last made first, after every row, so
// that files written into them do not disturb their times.
asio::awaitable<void> copy_folder_metadata(RowContext& context, std::vector<PathResult>& results) {
  // Walking in reverse order handles the folders made last, the deepest ones, first.
  for (auto it = context.state.created.rbegin(); it != context.state.created.rend(); ++it) {
    // After a stop, each remaining folder is reported as failed with the cancellation text,
    // instead of being skipped silently.
    if (context.cancel.stop_requested()) {
      results.push_back({it->path, std::nullopt, "failed", transfers::kOperationCancelled});
      continue;
    }
    transfers::TransferHandle holder = transfers::new_transfer_entry();
    holder->presentation.set(context.plan.request.presentation);
    Result<void> copied;
    // For an upload, the remote folders receive the local folders' metadata; otherwise the local
    // folders receive the remote ones'.
    if (is_upload(context.plan)) {
      copied = co_await transfers::preserve_remote_metadata(it->local_path, it->remote_path,
                                                            context.client, *holder);
    } else {
      copied = co_await transfers::preserve_local_metadata(context.client, it->remote_path,
                                                           it->local_path, *holder);
    }
    if (!copied) results.push_back({it->path, std::nullopt, "failed", copied.error()});
  }
}

asio::awaitable<Expected<std::vector<PathResult>, AppError>> apply_on_session(
    ApplyEnv& env, const SyncPlan& plan, const ApplyRequest& request,
    const std::shared_ptr<sftp::SftpClient>& client, const ssh::CancelFlag& cancel) {
  // Only the server can say what the remote root names, so that half of the mirror's root
  // check waits for the session.
  if (plan.request.mirror) {
    const bool root = co_await remote_root_is_filesystem_root(*client, plan.request.remote_path);
    if (root) co_return unexpected(whole_apply_error(std::string(kMirrorFilesystemRoot)));
  }
  if (plan.verify_on_apply) {
    auto unchanged = co_await verify_unchanged(env, plan, client, cancel, request.op_id);
    if (!unchanged) co_return unexpected(std::move(unchanged).error());
  }
  const std::vector<Change> rows = ordered_selected_rows(plan, request.selected);
  // The working inventories start as the plan's own; state.failed becomes true once any row fails.
  ApplyState state{WorkingInventory(plan.local), WorkingInventory(plan.remote), {}, false};
  RowContext context{env, plan, *client, cancel, state};
  ApplyProgress progress(env.events, request.op_id, rows.size(),
                         [clock = env.engine.clock] { return clock->now(); });
  std::vector<PathResult> results;
  // Each row is awaited before the next starts, so results stay in row order.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    progress.row_starts(i, rows[i]);
    Result<void> outcome = co_await apply_row(context, rows[i]);
    if (!outcome) state.failed = true;
    results.push_back(row_result(plan, rows[i], outcome, cancel.stop_requested()));
  }
  co_await copy_folder_metadata(context, results);
  co_return results;
}

}  // namespace

asio::awaitable<Expected<std::vector<PathResult>, AppError>> apply_sync_plan_in(
    ApplyEnv env, ApplyRequest request) {
  auto registration = env.operations.register_operation(request.op_id);
  if (!registration) co_return unexpected(std::move(registration).error());
  auto plan = take_checked_plan(env, request);
  if (!plan) co_return unexpected(std::move(plan).error());

  std::unique_ptr<HeldScope> scope;
  // The scope lives in `scope` until the coroutine ends, covering the re-scan and every row.
  if (plan->verify_on_apply) {
    transfers::SyncScope wanted =
        transfers::build_transfer_scope(scope_host(env, *plan), plan->request.session_id,
                                        plan->request.local_path, plan->request.remote_path);
    auto held =
        co_await hold_exclusive_scope(env.engine.scopes, std::move(wanted), registration->cancel());
    if (!held) co_return unexpected(std::move(held).error());
    scope = std::move(*held);
  }
  sftp::SharedSftpSession own(plan->request.session_id);
  // A caller's session takes priority; otherwise `own` opens one for this apply.
  sftp::SharedSftpSession& session = request.shared_session ? *request.shared_session : own;
  auto client = co_await session.client();
  if (!client) co_return unexpected(std::move(client).error());
  auto applied = co_await apply_on_session(env, *plan, request, *client, registration->cancel());
  // The result goes through own.finish whichever session was used.
  co_return own.finish(std::move(applied));
}

asio::awaitable<Expected<std::vector<PathResult>, AppError>> apply_sync_plan(
    AppHandle& app, std::string op_id, std::string plan_id, std::vector<std::string> selected,
    bool allow_deletes, sftp::SharedSftpSession* shared_session,
    std::optional<std::uint64_t> confirmed_deletes) {
  // The process-wide engine, plan store and operation registry.
  ApplyEnv env{transfers::transfer_engine(),    app.events(),
               app.runtime().executor(),        sync_plan_store(),
               transfers::operation_registry(), &app};
  ApplyRequest request{std::move(op_id), std::move(plan_id), std::move(selected),
                       allow_deletes,    shared_session,     confirmed_deletes};
  co_return co_await apply_sync_plan_in(env, std::move(request));
}

asio::awaitable<Expected<Json, AppError>> sftp_sync(
    AppHandle& app, std::string op_id, std::string plan_id, std::vector<std::string> selected,
    bool allow_deletes, std::optional<std::uint64_t> confirmed_deletes) {
  auto results =
      co_await apply_sync_plan(app, std::move(op_id), std::move(plan_id), std::move(selected),
                               allow_deletes, nullptr, confirmed_deletes);
  if (!results) co_return unexpected(std::move(results).error());
  co_return transfers::path_results_to_json(*results);
}

}  // namespace ombrel::sync
