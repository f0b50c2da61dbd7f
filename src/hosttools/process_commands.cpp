/*
 * Lists the remote processes and stops one by pid, each through a RemoteRun callable, so the
 * session wrappers at the end only bind a session id to a runner. Listing runs the ps command once
 * and turns each parsed row into JSON. Killing sends TERM, polls with kill -0, and sends KILL only
 * when the process is still there. Each signal step echoes $? after kill, so the step's status
 * comes from a marker line on stdout and not from the channel's exit code, which is echo's.
 */
#include "hosttools/process_commands.hpp"

#include <algorithm>
#include <limits>

#include "hosttools/process_table.hpp"
#include "hosttools/text_lines.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::hosttools {
namespace {

constexpr std::uint64_t kPsSecs = 15;
constexpr std::uint64_t kSignalSecs = 5;
constexpr std::uint64_t kDefaultGraceMs = 1500;
constexpr std::uint64_t kMinimumGraceMs = 100;
// The remote `kill` reads its operand as a signed number: above this a pid becomes negative
// (4294967295 is -1, every process of the user), so such a pid is refused like 0.
constexpr std::uint32_t kLargestPid = std::numeric_limits<std::int32_t>::max();

std::string trimmed_stderr(const ssh::ExecOutput& output) {
  return std::string(trimmed(output.stderr_text));
}

// The loop is fixed at five probes 0.2 s apart, about one second. The grace period only sets the
// channel's time limit. The printed marker, not the exit status, tells the caller whether the
// process left.
std::string wait_command(const std::string& pid) {
  return "for i in $(seq 1 5); do if kill -0 " + pid +
         " 2>/dev/null; then sleep 0.2; else echo __GONE=1; exit 0; fi; done; echo __ALIVE=1";
}

}  // namespace

std::uint64_t kill_wait_limit_secs(std::optional<std::uint64_t> grace_ms) {
  // Short graces are raised to the minimum, and whole seconds are kept by integer division.
  // Examples: 50 ms becomes 100, giving 0 + 2 = 2 s; absent gives 1500, so 1 + 2 = 3 s; 4500 gives
  // 6 s.
  const std::uint64_t grace = grace_ms ? std::max(*grace_ms, kMinimumGraceMs) : kDefaultGraceMs;
  return grace / 1000 + 2;
}

asio::awaitable<Expected<Json, AppError>> list_processes_with(const RemoteRun& run) {
  auto outcome = co_await run(std::string(kPsCommand), kPsSecs);
  if (!outcome) co_return unexpected(std::move(outcome.error()));
  // A nonzero ps exit fails the whole listing, and the message carries the exit code and trimmed
  // stderr.
  if (outcome->exit_code != 0) {
    co_return unexpected(tool_error("proc.ps_failed: " + exit_report(*outcome)));
  }
  Json rows = Json::array();
  for (const ProcessEntry& entry : parse_ps_output(outcome->stdout_text)) {
    rows.push_back(to_json(entry));
  }
  co_return rows;
}

asio::awaitable<Expected<std::string, AppError>> kill_process_with(
    const RemoteRun& run, std::uint32_t pid, std::optional<std::uint64_t> grace_ms) {
  const std::string pid_text = std::to_string(pid);
  // A kill operand of 0 signals the remote shell's whole process group, so 0 is refused with the
  // same error as a too-large pid.
  if (pid == 0 || pid > kLargestPid) {
    co_return unexpected(tool_error("proc.invalid_pid: " + pid_text));
  }
  auto term = co_await run("kill -TERM " + pid_text + " 2>&1; echo __TERM_EXIT=$?", kSignalSecs);
  if (!term) co_return unexpected(std::move(term.error()));
  const auto term_status = parse_exit_marker(term->stdout_text, "__TERM_EXIT=");
  // When no marker line parses, the status is unknown and the step fails instead of going on to
  // wait.
  if (!term_status) {
    co_return unexpected(tool_error(
        "proc.kill_failed: TERM did not report exit code (stderr=" + trimmed_stderr(*term) + ")"));
  }
  // Only status 1 counts as permission denied, and kill's own message is appended when it printed
  // one. Any other status falls through to the wait step.
  if (*term_status == 1) {
    const std::string text = trimmed_stderr(*term);
    co_return unexpected(
        tool_error(text.empty() ? "proc.permission_denied" : "proc.permission_denied: " + text));
  }

  auto wait = co_await run(wait_command(pid_text), kill_wait_limit_secs(grace_ms));
  if (!wait) co_return unexpected(std::move(wait.error()));
  // Any output holding the gone marker counts as success. The alive marker or empty output leads
  // on to KILL.
  if (wait->stdout_text.find("__GONE=1") != std::string::npos) co_return "TERM pid " + pid_text;

  auto kill = co_await run("kill -KILL " + pid_text + " 2>&1; echo __KILL_EXIT=$?", kSignalSecs);
  if (!kill) co_return unexpected(std::move(kill.error()));
  const auto kill_status = parse_exit_marker(kill->stdout_text, "__KILL_EXIT=");
  if (!kill_status) {
    co_return unexpected(tool_error(
        "proc.kill_failed: KILL did not report exit code (stderr=" + trimmed_stderr(*kill) + ")"));
  }
  // The same mapping as for TERM: any status other than 1 is reported as "TERM then KILL".
  if (*kill_status == 1) {
    co_return unexpected(tool_error("proc.permission_denied: KILL refused on pid " + pid_text +
                                    " (" + trimmed_stderr(*kill) + ")"));
  }
  co_return "TERM then KILL pid " + pid_text;
}

asio::awaitable<Expected<Json, AppError>> list_processes(std::string session_id) {
  // Listing rejects an unknown session up front with its own error code. kill_process makes no
  // such check and relies on the runner's failure.
  if (!ssh::lookup_ssh_session(session_id)) {
    co_return unexpected(tool_error("proc.ssh_session_not_found: " + session_id));
  }
  co_return co_await list_processes_with(session_runner(std::move(session_id)));
}

asio::awaitable<Expected<std::string, AppError>> kill_process(
    std::string session_id, std::uint32_t pid, std::optional<std::uint64_t> grace_ms) {
  co_return co_await kill_process_with(session_runner(std::move(session_id)), pid, grace_ms);
}

}  // namespace ombrel::hosttools
