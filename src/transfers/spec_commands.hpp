#pragma once

// The commands that run a transfer from its recorded spec and change what is recorded:
// start (single files prepared once, folders through their workers), resume, retry on the
// host's current file session, forget and describe. The overloads without an engine serve
// the command table.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/one_of.hpp"
#include "transfers/start_commands.hpp"

namespace ombrel::transfers {

using TransferKindArg = OneOf<"file", "dir">;

inline constexpr std::chrono::milliseconds kRetryStopPoll{50};
inline constexpr int kRetryStopPolls = 100;

// A folder transfer groups its conflict questions under the caller's task id, and has no
// task id of its own.
void move_task_id_to_conflict_group(Presentation& presentation);

Result<std::string> transfer_start_in(StartEnv env, const std::string& session_id,
                                      TransferDirection direction, std::optional<TransferKind> kind,
                                      const std::string& local_path, const std::string& remote_path,
                                      Presentation presentation);
Result<void> transfer_resume_in(StartEnv env, const std::string& transfer_id);
asio::awaitable<Result<void>> transfer_retry_in(StartEnv env, std::string transfer_id);
Result<void> transfer_forget_in(TransferEngine& engine, EventSink& events,
                                const std::string& transfer_id);
Result<void> transfer_describe_in(TransferEngine& engine, EventSink& events,
                                  const std::string& transfer_id, Presentation presentation);

// `raw_remote_path`, when given, is the remote path's bytes in place of the text.
Result<std::string> transfer_start(AppHandle& app, std::string session_id,
                                   TransferDirection direction, std::optional<TransferKindArg> kind,
                                   std::string local_path, std::string remote_path,
                                   Presentation presentation,
                                   sftp::RawPathArgument raw_remote_path);
Result<void> transfer_resume(AppHandle& app, std::string transfer_id);
asio::awaitable<Result<void>> transfer_retry(AppHandle& app, std::string transfer_id);
Result<void> transfer_forget(AppHandle& app, std::string transfer_id);
Result<void> transfer_describe(AppHandle& app, std::string transfer_id, Presentation presentation);

}  // namespace ombrel::transfers
