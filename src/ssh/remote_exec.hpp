#pragma once

// Running one command on a fresh exec channel and collecting what it prints. A non-zero
// exit status is a result, not an error.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {

struct ExecOutput {
  std::string stdout_text;  // decoded as UTF-8, ill-formed bytes replaced by U+FFFD
  std::string stderr_text;
  std::int32_t exit_code = 0;  // the wire's unsigned status, reinterpreted
};

// {"stdout", "stderr", "exitCode"} in that order.
Json exec_result_json(const ExecOutput& output);

inline constexpr std::uint64_t kDefaultExecSeconds = 86'400;
// Each stream is collected up to this size; a command that prints more fails with "command
// output exceeded <n> bytes on <stream>" instead of filling memory.
inline constexpr std::size_t kExecOutputCap = 64u << 20;

// What a command is sent when its run stops before it ends (a cancel, the time limit, too
// much output) or its stream is killed.
inline constexpr std::string_view kAbandonedCommandSignal = "TERM";

struct ExecOptions {
  std::optional<std::uint64_t> timeout_secs;  // absent: one day; 0: one second
  std::stop_token cancel;                     // a stop ends the wait at once with "cancelled"
  std::size_t output_cap = kExecOutputCap;
};

// The limit in effect, in seconds, as the time-out text names it.
std::uint64_t exec_limit_seconds(std::optional<std::uint64_t> timeout_secs);

asio::awaitable<Expected<ExecOutput, AppError>> exec_collect_output(
    std::shared_ptr<SshSession> session, std::string command, ExecOptions options = {});

// Looks the session up by id first ("ssh session not found: <id>").
asio::awaitable<Expected<ExecOutput, AppError>> exec_on_session(
    std::string session_id, std::string command, std::optional<std::uint64_t> timeout_secs);

}  // namespace ombrel::ssh
