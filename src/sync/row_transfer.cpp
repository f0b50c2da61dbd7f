// A file row: its parent must be a real folder on the target side, then one guarded,
// sync-owned transfer of the engine copies it, and the apply waits until that transfer's
// task has given its claim back. Rows never overlap, so the target grows parent-first and
// a failed copy is known before any later delete.

#include <chrono>
#include <filesystem>

#include <sys/stat.h>

#include "base/os_error.hpp"
#include "sftp/sftp_attributes.hpp"
#include "sftp/sftp_requests.hpp"
#include "sync/apply_checks.hpp"
#include "sync/apply_rows.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/spec_job.hpp"
#include "transfers/start_commands.hpp"
#include "transfers/transfer_runner.hpp"

namespace ombrel::sync {
namespace {

inline constexpr std::chrono::milliseconds kTransferPoll{50};
inline constexpr std::string_view kRealParents =
    "select real parent directories before syncing children";
inline constexpr std::string_view kTransferIncomplete =
    "sync transfer is incomplete; mirror deletions blocked, compare again after recovery";

bool real_remote_folder(const sftp::Attributes& attributes) {
  return attributes.is_type(sftp::kTypeDirectory);
}

asio::awaitable<Result<void>> check_parent(RowContext& context, const Change& row) {
  const std::string_view parent = parent_path(row.path);
  if (parent.empty()) co_return Result<void>{};
  if (is_upload(context.plan)) {
    auto attributes = co_await sftp::remote_lstat(
        context.client, remote_path_of(context.plan, std::string(parent)));
    if (!attributes) co_return unexpected(std::move(attributes).error());
    if (!real_remote_folder(*attributes)) co_return unexpected(std::string(kRealParents));
    co_return Result<void>{};
  }
  const std::filesystem::path local(local_path_of(context.plan, row.path));
  if (!local.has_parent_path()) co_return unexpected(std::string("destination has no parent"));
  const std::string folder = local.parent_path().string();
  // Named first: GCC 12 destroys a lambda temporary of a co_await expression twice.
  auto lstat_folder = [folder] { return transfers::local_lstat(folder); };
  auto status = co_await transfers::on_blocking_pool(std::move(lstat_folder));
  if (!status) co_return unexpected(std::move(status).error());
  if (!S_ISDIR(status->st_mode)) co_return unexpected(std::string(kRealParents));
  co_return Result<void>{};
}

std::optional<Identity> identity_in(const Inventory& inventory, const std::string& path) {
  auto found = inventory.find(path);
  if (found == inventory.end()) return std::nullopt;
  return found->second;
}

// The identity the worker takes of the source before its first change: the rechecks have
// just proven that the file is still what the working inventory holds. Recorded with the
// spec, it makes the journal write before the transfer starts hold everything the worker's
// own write would add but its byte total, so that write (and with it a whole journal per
// row) falls away. If the source changes in between, the worker records the new identity
// and writes as before; the offset stays 0 either way, for a new transfer has no bytes.
std::optional<transfers::SourceIdentity> expected_source(const std::optional<Identity>& found) {
  if (!found || found->kind != "file") return std::nullopt;
  return transfers::SourceIdentity{found->size, found->modified_nanos, found->modified};
}

transfers::TransferSpec guarded_spec(const RowContext& context, const Change& row) {
  const SyncPlan& plan = context.plan;
  transfers::TransferSpec spec = transfers::new_transfer_spec(
      plan.request.direction, transfers::TransferKind::kFile, plan.request.session_id,
      local_path_of(plan, row.path), remote_path_of(plan, row.path));
  std::optional<Identity> local = identity_in(context.state.local.get(), row.path);
  std::optional<Identity> remote = identity_in(context.state.remote.get(), row.path);
  spec.source = expected_source(is_upload(plan) ? local : remote);
  spec.sync_guard = transfers::Guard{plan.request.local_path, plan.request.remote_path, row.path,
                                     std::move(local), std::move(remote)};
  return spec;
}

Result<void> outcome_of(const transfers::TransferEntry& entry) {
  std::optional<std::string> error = entry.error().get();
  if (entry.done().load() && error) return unexpected(std::move(*error));
  if (!entry.done().load() || entry.paused().load() || entry.waiting_for_connection.load()) {
    return unexpected(std::string(kTransferIncomplete));
  }
  return {};
}

}  // namespace

asio::awaitable<Result<void>> copy_file_row(RowContext& context, const Change& row) {
  if (auto parent = co_await check_parent(context, row); !parent) co_return parent;

  transfers::TransferEngine& engine = context.env.engine;
  auto [id, entry] = engine.board.registry.create();
  transfers::TransferSpec spec = guarded_spec(context, row);
  entry->spec().set(spec);
  entry->presentation.set(context.plan.request.presentation);
  if (!owner_enabled(context)) {
    entry->cancelled().store(true);
    entry->done().store(true);
    co_return unexpected(std::string(kOwnerPausedOrRemoved));
  }
  entry->prepared.store(true);
  if (entry->running.exchange(true)) co_return unexpected(std::string("transfer already running"));
  transfers::WorkerContext worker(engine, context.env.events);
  worker.lent_client = context.client.shared_from_this();
  transfers::TransferJob job = transfers::spec_job(worker, std::move(spec), id, entry);
  // This apply (or the rule run around it) already holds the exclusive scope of the roots.
  if (auto started = transfers::start_claimed_transfer(
          engine, context.env.events, context.env.executor, id, entry, std::move(job), true);
      !started) {
    co_return started;
  }
  while (entry->running.load()) {
    if (context.cancel.stop_requested()) entry->cancelled().store(true);
    co_await entry->claim_released.wait_for(kTransferPoll);
  }
  co_return outcome_of(*entry);
}

}  // namespace ombrel::sync
