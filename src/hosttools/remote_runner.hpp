#pragma once

// The common ground of the process, service and cron tools: one remote command at a time on
// a fresh exec channel, the report of a command that ran but failed, and the init-system
// detection that picks systemd or SysV scripts. The tools take the runner as a value so that
// their tests can answer the remote steps with recorded output.

#include <cstdint>
#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "ssh/remote_exec.hpp"

namespace ombrel::hosttools {

using ExecOutcome = Expected<ssh::ExecOutput, AppError>;
// Runs one command with its time limit in whole seconds.
using RemoteRun =
    std::function<asio::awaitable<ExecOutcome>(std::string command, std::uint64_t limit_secs)>;

// The exec layer's result unchanged: no check, retry or logging of its own.
asio::awaitable<ExecOutcome> run_remote_command(std::string session_id, std::string command,
                                                std::uint64_t limit_secs);
RemoteRun session_runner(std::string session_id);

// "exit=<code> stderr=<trimmed standard error>".
std::string exit_report(const ssh::ExecOutput& output);

// A tool's failure text "code: detail" (or a bare code) as the error that leaves the core.
AppError tool_error(std::string_view text);

struct ProbeInfo {
  std::string backend;  // "systemd" or "sysv"
  std::string probe;
  friend bool operator==(const ProbeInfo&, const ProbeInfo&) = default;
};
Json to_json(const ProbeInfo& info);

inline constexpr std::string_view kInitProbeCommand =
    "command -v systemctl >/dev/null 2>&1 && systemctl --no-pager is-system-running 2>&1 || true";

// What the probe's output says; its exit code is not looked at.
ProbeInfo init_system_from(const ssh::ExecOutput& output);
asio::awaitable<Expected<ProbeInfo, AppError>> detect_init_system(const RemoteRun& run);

// The command.
asio::awaitable<Expected<Json, AppError>> probe_init_system(std::string session_id);

}  // namespace ombrel::hosttools
