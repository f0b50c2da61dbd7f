#pragma once

// Command handlers of the SSH transport.

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::ssh {

// ssh_exec: runs `command` on the session and replies {stdout, stderr, exitCode}.
asio::awaitable<Expected<Json, AppError>> ssh_exec(std::string session_id, std::string command,
                                                   std::optional<std::uint64_t> timeout_secs);

}  // namespace ombrel::ssh
