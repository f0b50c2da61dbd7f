#pragma once

// ssh_exec_with_progress: one remote command followed the way the file manager follows its
// long operations, through "fs-progress://<opId>" events, and cancelled by fsop_cancel.
// The command answers null when the run is over; the last event tells how it ended.

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "ssh/progress/fs_progress.hpp"
#include "ssh/remote_exec.hpp"

namespace ombrel::ssh {

asio::awaitable<Result<void>> ssh_exec_with_progress(AppHandle& app, std::string op_id,
                                                     std::string session_id, std::string command,
                                                     std::optional<std::uint64_t> timeout_secs);

// The last event of a run: "finalizing", done, and cancelled for a cancelled run, or the
// failure's text form, or for a non-zero exit the trimmed standard error, else the trimmed
// standard output, else "exit code <n>".
FsProgress exec_final_progress(const std::string& command,
                               const Expected<ExecOutput, AppError>& outcome);

}  // namespace ombrel::ssh
