/*
 * Runs one remote command on a registered SSH session and reports it as file-manager progress
 * events: first a "working" event, then one final event built by exec_final_progress. While the
 * command runs, its cancel flag is registered under the op id in the progress operation registry,
 * so a cancel can reach its stop token. The flag is unregistered before the final event. Failures,
 * including an unknown session, never come back as an error result; the last event carries them.
 */
#include "ssh/exec/exec_with_progress.hpp"

#include <utility>

#include "base/utf8.hpp"
#include "ssh/progress/progress_operations.hpp"

namespace ombrel::ssh {
namespace {

FsProgress progress_of(const std::string& command, const char* stage) {
  return FsProgress{0, 0, command, stage, std::nullopt, std::nullopt, std::nullopt};
}

// Picks the most telling text for a failed exit. For example, exit 3 with empty stderr and stdout
// "  no such file\n" gives the trimmed stdout "no such file". With both streams blank, the text is
// "exit code 3".
std::string failed_exit_text(const ExecOutput& output) {
  if (auto err = trim_unicode_white_space(output.stderr_text); !err.empty())
    return std::string(err);
  if (auto out = trim_unicode_white_space(output.stdout_text); !out.empty())
    return std::string(out);
  return "exit code " + std::to_string(output.exit_code);
}

}  // namespace

FsProgress exec_final_progress(const std::string& command,
                               const Expected<ExecOutput, AppError>& outcome) {
  FsProgress progress = progress_of(command, "finalizing");
  progress.done = true;
  if (!outcome) {
    // A cancel sets only the cancelled flag and no error text, so the interface can tell it apart
    // from a failure.
    if (error_is(outcome.error(), "cancelled")) {
      progress.cancelled = true;
    } else {
      progress.error = format_app_error(outcome.error());
    }
  } else if (outcome->exit_code != 0) {
    progress.error = failed_exit_text(*outcome);
  }
  return progress;
}

asio::awaitable<Result<void>> ssh_exec_with_progress(AppHandle& app, std::string op_id,
                                                     std::string session_id, std::string command,
                                                     std::optional<std::uint64_t> timeout_secs) {
  auto session = lookup_ssh_session(session_id);
  // Nothing has been registered yet, so this single final event carries the lookup failure and
  // nothing needs unregistering.
  if (!session) {
    emit_fs_progress(app, op_id,
                     exec_final_progress(command, unexpected(parse_app_error(session.error()))));
    co_return Result<void>{};
  }
  CancelFlag cancel;
  progress_operation_registry().register_operation(op_id, cancel);
  emit_fs_progress(app, op_id, progress_of(command, "working"));
  ExecOptions options{timeout_secs, cancel.get_token()};
  auto run = exec_collect_output(std::move(*session), command, std::move(options));
  Expected<ExecOutput, AppError> outcome = co_await std::move(run);
  // The id leaves the registry before listeners see the run as done in the event below.
  progress_operation_registry().unregister(op_id);
  emit_fs_progress(app, op_id, exec_final_progress(command, outcome));
  co_return Result<void>{};
}

}  // namespace ombrel::ssh
