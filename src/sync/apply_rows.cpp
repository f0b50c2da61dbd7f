/*
 * Carries out one selected row of an apply. apply_row first runs the shared checks: cancel, the
 * rule still enabled, and both sides' entries unchanged against the working inventories. It then
 * dispatches on the action: deletes and mkdirs are done here, and any other action goes to
 * copy_file_row. Local filesystem calls run on the blocking pool, while remote ones await the SFTP
 * client. A folder that is made is stat'ed and recorded in the target side's working inventory and
 * in the created list.
 */
#include "sync/apply_rows.hpp"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "sftp/sftp_requests.hpp"
#include "sync/apply_checks.hpp"
#include "sync/entry_identity.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/local_file_operations.hpp"

namespace ombrel::sync {
namespace {

// Turns a POSIX 0/-1 status into a Result, reading errno right after the call that set it.
Result<void> local_call(int status) {
  if (status == 0) return {};
  return unexpected(os_error_text(errno));
}

asio::awaitable<Result<void>> common_checks(RowContext& context, const Change& row) {
  if (context.cancel.stop_requested()) {
    co_return unexpected(std::string(transfers::kOperationCancelled));
  }
  if (!owner_enabled(context)) co_return unexpected(std::string(kOwnerPausedOrRemoved));
  const std::string& local_root = context.plan.request.local_path;
  const Inventory& local = context.state.local.get();
  // The local recheck does filesystem work, so it runs on the blocking pool. A local mismatch
  // returns before the server is asked.
  auto local_same = co_await transfers::on_blocking_pool(
      [&] { return recheck_local_entry(local_root, row.path, local); });
  if (!local_same) co_return local_same;
  co_return co_await recheck_remote_entry(context.client, context.plan.request.remote_path,
                                          row.path, context.state.remote.get());
}

// Never recursive: a folder that still holds anything was not emptied by the rows before.
asio::awaitable<Result<void>> delete_row(RowContext& context, const Change& row) {
  // Once an earlier row has failed, every delete is refused, so a partial apply removes nothing on
  // the target.
  if (context.state.failed) co_return unexpected(std::string(kDeletionBlocked));
  if (is_upload(context.plan)) {
    const std::string target = remote_path_of(context.plan, row.path);
    if (row.directory) co_return co_await sftp::remote_rmdir(context.client, target);
    co_return co_await sftp::remote_remove(context.client, target);
  }
  const std::string target = local_path_of(context.plan, row.path);
  const bool directory = row.directory;
  // Named first: GCC 12 destroys a lambda temporary of a co_await expression twice.
  auto remove = [target, directory] {
    return local_call(directory ? ::rmdir(target.c_str()) : ::unlink(target.c_str()));
  };
  auto removed = co_await transfers::on_blocking_pool(std::move(remove));
  co_return removed;
}

asio::awaitable<Result<void>> mkdir_row(RowContext& context, const Change& row) {
  const bool upload = is_upload(context.plan);
  const std::string local_path = local_path_of(context.plan, row.path);
  const std::string remote_path = remote_path_of(context.plan, row.path);
  // Both branches assign it; an error, or an entry that a stat cannot find, ends the row.
  Result<std::optional<Identity>> made = std::nullopt;
  if (upload) {
    if (auto created = co_await sftp::remote_mkdir(context.client, remote_path); !created) {
      co_return created;
    }
    made = co_await stat_remote_entry(context.client, remote_path);
  } else {
    // Named first: GCC 12 destroys a lambda temporary of a co_await expression twice.
    auto make_local = [local_path]() -> Result<std::optional<Identity>> {
      // The 0777 mode is narrowed by the process umask.
      if (auto created = local_call(::mkdir(local_path.c_str(), 0777)); !created) {
        return unexpected(std::move(created).error());
      }
      return stat_local_entry(local_path);
    };
    made = co_await transfers::on_blocking_pool(std::move(make_local));
  }
  if (!made) co_return unexpected(std::move(made).error());
  // A folder that a stat cannot find right after creation fails the row instead of being recorded
  // without an identity.
  if (!*made) co_return unexpected(std::string("created directory is missing"));
  // edit() copies the plan's inventory on its first write, so the shared plan stays untouched, and
  // later rechecks of rows inside this folder find it.
  Inventory& target = upload ? context.state.remote.edit() : context.state.local.edit();
  target[row.path] = **made;
  context.state.created.push_back({row.path, local_path, remote_path});
  co_return Result<void>{};
}

}  // namespace

std::string local_path_of(const SyncPlan& plan, const std::string& relative) {
  return local_full_path(plan.request.local_path, relative);
}

std::string remote_path_of(const SyncPlan& plan, const std::string& relative) {
  return remote_full_path(plan.request.remote_path, relative);
}

std::string target_path_of(const SyncPlan& plan, const std::string& relative) {
  return is_upload(plan) ? remote_path_of(plan, relative) : local_path_of(plan, relative);
}

bool owner_enabled(const RowContext& context) {
  return context.env.engine.sync_guard->sync_owner_enabled(
      context.plan.request.presentation.task_id);
}

asio::awaitable<Result<void>> apply_row(RowContext& context, const Change& row) {
  if (auto same = co_await common_checks(context, row); !same) co_return same;
  if (row.action == "delete") co_return co_await delete_row(context, row);
  if (row.action == "mkdir") co_return co_await mkdir_row(context, row);
  co_return co_await copy_file_row(context, row);
}

}  // namespace ombrel::sync
