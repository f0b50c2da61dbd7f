/*
 * Runs one comparison from request to stored plan. It checks the exclusion limits, registers the
 * operation id and waits for an exclusive scope over both roots. Then it opens the SFTP session,
 * scans the local root and then the remote one, and classifies from source to target as the
 * direction decides. The registration and the held scope are locals of compare_directories, so
 * both last until it returns. The registration's cancel flag reaches the scope wait and both
 * scans. The two public entry points differ only in the progress target they pass.
 */
#include "sync/compare_commands.hpp"

#include <memory>
#include <utility>

#include "base/uuid.hpp"
#include "connections/connection_manager.hpp"
#include "sftp/sftp_session.hpp"
#include "sync/change_classification.hpp"
#include "sync/held_scope.hpp"
#include "sync/plan_store.hpp"
#include "transfers/operation_registry.hpp"
#include "transfers/sync_scope.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::sync {
namespace {

// The host found through the session takes precedence; otherwise the presentation's host id, which
// may itself be absent.
std::optional<std::string> host_of(const CompareRequest& request) {
  auto found =
      connections::find_host_of_session(connections::connection_manager(), request.session_id);
  if (found) return found->id;
  return request.presentation.host_id;
}

// False when no options are given.
bool rejects_symlinks(const transfers::Presentation& presentation) {
  return presentation.options && presentation.options->reject_symlinks;
}

// Only "symlink" entries count; "other" entries do not.
bool holds_symlink(const Inventory& inventory) {
  for (const auto& [path, identity] : inventory) {
    if (identity.kind == "symlink") return true;
  }
  return false;
}

// Steps from the local scan to the stored plan, on an open session.
asio::awaitable<Expected<JsonText, AppError>> compare_on_session(
    const CompareRequest& request, std::shared_ptr<sftp::SftpClient> client,
    const std::optional<ScanProgressTarget>& progress, const ssh::CancelFlag& cancel) {
  // Requests are named: g++ 12 mishandles class prvalues inside a co_await expression.
  ScanRequest local_side{request.local_path, "", nullptr, progress, cancel};
  // The local scan runs first, with no client; its failure returns before the remote root is
  // scanned.
  auto local = co_await scan_with_exclusions(request.excludes, std::move(local_side));
  if (!local) co_return unexpected(std::move(local).error());
  ScanRequest remote_side{request.remote_path, "", std::move(client), progress, cancel};
  auto remote = co_await scan_with_exclusions(request.excludes, std::move(remote_side));
  if (!remote) co_return unexpected(std::move(remote).error());

  // Local skips come first, then remote ones.
  std::vector<PathResult> skipped = std::move(local->skipped);
  skipped.insert(skipped.end(), std::make_move_iterator(remote->skipped.begin()),
                 std::make_move_iterator(remote->skipped.end()));
  // Called only once both scans and the merged skipped list exist.
  drop_excluded_paths(local->inventory, remote->inventory, skipped);

  // A download makes the remote tree the source.
  const bool upload = request.direction == transfers::TransferDirection::kUpload;
  const Inventory& source = upload ? local->inventory : remote->inventory;
  const Inventory& target = upload ? remote->inventory : local->inventory;
  // Only the source side is checked, and before classification, so a rejected comparison stores no
  // plan.
  if (rejects_symlinks(request.presentation) && holds_symlink(source)) {
    co_return unexpected(parse_app_error(kSymlinkRejected));
  }
  // source and target refer into the scan results, so classification must finish before the
  // inventories are moved into the plan below.
  std::vector<Change> changes = classify_changes(source, target, request.mirror);
  const std::string plan_id = uuid_v4();
  // The reply is written before changes is moved into the plan.
  JsonText reply = comparison_text(plan_id, changes, skipped);
  // Both inventories are stored local first, whatever the direction.
  sync_plan_store().prune_and_store(plan_id, SyncPlan{request,
                                                      std::move(changes),
                                                      {},
                                                      share_inventory(std::move(local->inventory)),
                                                      share_inventory(std::move(remote->inventory)),
                                                      true});
  co_return reply;
}

}  // namespace

asio::awaitable<Expected<JsonText, AppError>> compare_directories(
    CompareRequest request, std::optional<ScanProgressTarget> progress) {
  // Checked before anything is registered or held, so an oversized exclusion list never waits for
  // a scope.
  if (!exclusion_lines_within_limits(request.excludes)) {
    co_return unexpected(parse_app_error(kExclusionLimits));
  }
  auto registration = transfers::operation_registry().register_operation(request.op_id);
  if (!registration) co_return unexpected(std::move(registration).error());

  transfers::SyncScope wanted = transfers::build_transfer_scope(
      host_of(request), request.session_id, request.local_path, request.remote_path);
  // The wait for overlapping work can end through the registration's cancel flag.
  auto held = co_await hold_exclusive_scope(transfers::transfer_engine().scopes, std::move(wanted),
                                            registration->cancel());
  if (!held) co_return unexpected(std::move(held).error());

  // The session is opened only once the scope is held.
  auto session = co_await sftp::open_sftp_session(request.session_id);
  if (!session) co_return unexpected(std::move(session).error());
  auto compared = co_await compare_on_session(request, session->shared_client(), progress,
                                              registration->cancel());
  // The comparison's result, success or error, passes through finish_sftp_session together with
  // the session.
  co_return sftp::finish_sftp_session(std::move(compared), *session);
}

asio::awaitable<Expected<JsonText, AppError>> sftp_compare(CompareRequest request) {
  std::optional<ScanProgressTarget> silent;
  co_return co_await compare_directories(std::move(request), std::move(silent));
}

asio::awaitable<Expected<JsonText, AppError>> sftp_compare_progress(AppHandle& app,
                                                                    CompareRequest request) {
  // app is kept by address inside the progress target, so it must outlive the comparison.
  std::optional<ScanProgressTarget> target(ScanProgressTarget{&app, request.op_id});
  co_return co_await compare_directories(std::move(request), std::move(target));
}

}  // namespace ombrel::sync
