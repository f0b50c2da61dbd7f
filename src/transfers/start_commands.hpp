#pragma once

// The commands that start a worker directly, and pause and cancel. A start registers and
// fills the entry, takes its claim and replies with its id once the journal holds it and
// the task runs. The overloads without an engine serve the command table.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "sftp/remote_path_argument.hpp"
#include "transfers/transfer_engine.hpp"
#include "transfers/transfer_runner.hpp"

namespace ombrel::transfers {

// Where a start command's task runs and what it reports through.
struct StartEnv {
  TransferEngine& engine;
  EventSink& events;
  asio::any_io_executor executor;
};

Result<std::string> sftp_upload_in(StartEnv env, const std::string& session_id,
                                   const std::string& local_path, const std::string& remote_path,
                                   std::optional<std::uint64_t> offset);
Result<std::string> sftp_download_in(StartEnv env, const std::string& session_id,
                                     const std::string& remote_path, const std::string& local_path,
                                     std::optional<std::uint64_t> offset);
Result<void> transfer_pause_in(TransferEngine& engine, const std::string& transfer_id);
Result<void> transfer_cancel_in(TransferEngine& engine, EventSink& events,
                                const std::string& transfer_id);

Result<std::string> sftp_upload(AppHandle& app, std::string session_id, std::string local_path,
                                std::string remote_path, std::optional<std::uint64_t> offset);
// `raw_remote_path`, when given, is the remote path's bytes in place of the text.
Result<std::string> sftp_download(AppHandle& app, std::string session_id, std::string remote_path,
                                  std::string local_path, std::optional<std::uint64_t> offset,
                                  sftp::RawPathArgument raw_remote_path);
Result<void> transfer_pause(std::string transfer_id);
Result<void> transfer_cancel(AppHandle& app, std::string transfer_id);

// Shared by the start commands: whether the session is one the engine can use, a new spec,
// and the environment of the application's engine.
bool session_registered(TransferEngine& engine, const std::string& session_id);
TransferSpec new_transfer_spec(TransferDirection direction, TransferKind kind,
                               const std::string& session_id, const std::string& local_path,
                               const std::string& remote_path);
StartEnv env_of(AppHandle& app);

// Shared by every start command: registers a new entry, lets `fill` set it up, claims it
// and starts `job` made for its id and handle.
using JobFactory = std::function<TransferJob(const std::string& id, TransferHandle entry)>;
Result<std::string> start_new_transfer(StartEnv env,
                                       const std::function<void(TransferEntry&)>& fill,
                                       const JobFactory& make_job);

}  // namespace ombrel::transfers
