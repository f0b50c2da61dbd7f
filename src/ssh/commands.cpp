/*
 * Thin command entry points that forward to the exec and shell-channel layers. Only ssh_exec
 * reshapes the result, turning the command output into JSON. ssh_attach_channel reads the
 * channel's snapshot while holding the channel's backend mutex.
 */
#include "ssh/commands.hpp"

#include "ssh/remote_exec.hpp"
#include "ssh/shell/shell_channel.hpp"

namespace ombrel::ssh {

asio::awaitable<Expected<Json, AppError>> ssh_exec(std::string session_id, std::string command,
                                                   std::optional<std::uint64_t> timeout_secs) {
  auto output = co_await exec_on_session(std::move(session_id), std::move(command), timeout_secs);
  if (!output) co_return unexpected(std::move(output).error());
  // Errors pass through unchanged; only a successful output is converted.
  co_return exec_result_json(*output);
}

asio::awaitable<Result<void>> ssh_write(std::string channel_id, std::string data) {
  co_return co_await write_ssh_channel(std::move(channel_id), std::move(data));
}

asio::awaitable<Result<void>> ssh_resize(std::string channel_id, std::uint16_t cols,
                                         std::uint16_t rows) {
  co_return co_await resize_ssh_channel(std::move(channel_id), cols, rows);
}

// An unknown channel id returns the lookup's error.
Result<Json> ssh_attach_channel(std::string channel_id, std::optional<std::uint64_t> after_seq) {
  auto channel = lookup_ssh_channel(channel_id);
  if (!channel) return unexpected(channel.error());
  // The lock is held until the reply is built, so the snapshot is read under the same mutex as the
  // channel's backend.
  std::lock_guard lock((*channel)->backend_mutex());
  return (*channel)->attach_reply(after_seq);
}

// Succeeds for any id, known or not.
Result<void> ssh_detach_channel(std::string) { return {}; }

}  // namespace ombrel::ssh
