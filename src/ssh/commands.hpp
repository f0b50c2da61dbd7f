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

// Shell channels: ssh_write and ssh_resize wait up to 5 s for the channel's pump;
// ssh_attach_channel replies the channel's AttachSnapshot; ssh_detach_channel does nothing.
asio::awaitable<Result<void>> ssh_write(std::string channel_id, std::string data);
asio::awaitable<Result<void>> ssh_resize(std::string channel_id, std::uint16_t cols,
                                         std::uint16_t rows);
Result<Json> ssh_attach_channel(std::string channel_id, std::optional<std::uint64_t> after_seq);
Result<void> ssh_detach_channel(std::string channel_id);

}  // namespace ombrel::ssh
