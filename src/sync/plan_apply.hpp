#pragma once

// Applying a stored plan: the rows the user selected, one at a time, each path re-read on
// both sides just before it is written. Folders and deletes are done here; every file is a
// guarded, sync-owned transfer of the engine, awaited before the next row starts. The plan
// leaves the store for good when an apply begins.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/event_sink.hpp"
#include "base/json.hpp"
#include "sftp/shared_sftp_session.hpp"
#include "sync/inventory.hpp"
#include "sync/plan_store.hpp"
#include "transfers/operation_registry.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kDirectoriesChanged =
    "directories changed since comparison; compare again";

// Where an apply's state lives and its events go. Tests give engines and stores of their own.
struct ApplyEnv {
  transfers::TransferEngine& engine;
  EventSink& events;
  asio::any_io_executor executor;  // where the row transfers run
  SyncPlanStore& plans;
  transfers::OperationRegistry& operations;
  AppHandle* app = nullptr;  // for the re-scans' progress; none: they are silent
};

struct ApplyRequest {
  std::string op_id;
  std::string plan_id;
  std::vector<std::string> selected;
  bool allow_deletes = false;
  // The caller's session on the plan's session, which the caller closes; null: the apply
  // opens and closes one of its own.
  sftp::SharedSftpSession* shared_session = nullptr;
  // How many file deletions the user agreed to after being told that a mirror would delete
  // most of the target's files; none: not asked.
  std::optional<std::uint64_t> confirmed_deletes = std::nullopt;
};

// One result per selected row and per failed folder metadata step, or the error of the
// whole apply.
asio::awaitable<Expected<std::vector<PathResult>, AppError>> apply_sync_plan_in(
    ApplyEnv env, ApplyRequest request);

// On the process's engine, plan store and operation registry; rule runs call this too.
asio::awaitable<Expected<std::vector<PathResult>, AppError>> apply_sync_plan(
    AppHandle& app, std::string op_id, std::string plan_id, std::vector<std::string> selected,
    bool allow_deletes, sftp::SharedSftpSession* shared_session = nullptr,
    std::optional<std::uint64_t> confirmed_deletes = std::nullopt);

// The command: the results as a JSON array.
asio::awaitable<Expected<Json, AppError>> sftp_sync(AppHandle& app, std::string op_id,
                                                    std::string plan_id,
                                                    std::vector<std::string> selected,
                                                    bool allow_deletes,
                                                    std::optional<std::uint64_t> confirmed_deletes);

}  // namespace ombrel::sync
