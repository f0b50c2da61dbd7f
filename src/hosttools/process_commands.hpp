#pragma once

// list_processes and kill_process: the remote `ps` table, and TERM, a short wait, then KILL,
// each step's outcome read from the marker lines its shell prints.

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "hosttools/remote_runner.hpp"

namespace ombrel::hosttools {

asio::awaitable<Expected<Json, AppError>> list_processes_with(const RemoteRun& run);
// "TERM pid <pid>" or "TERM then KILL pid <pid>".
asio::awaitable<Expected<std::string, AppError>> kill_process_with(
    const RemoteRun& run, std::uint32_t pid, std::optional<std::uint64_t> grace_ms);

// The wait step's limit in seconds for a grace period (absent: the default).
std::uint64_t kill_wait_limit_secs(std::optional<std::uint64_t> grace_ms);

// The commands.
asio::awaitable<Expected<Json, AppError>> list_processes(std::string session_id);
asio::awaitable<Expected<std::string, AppError>> kill_process(
    std::string session_id, std::uint32_t pid, std::optional<std::uint64_t> grace_ms);

}  // namespace ombrel::hosttools
