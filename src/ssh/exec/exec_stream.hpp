#pragma once

// Exec streams: one remote command on its own exec channel whose output reaches the interface
// as it comes ("sshch://<id>/chunk", then one "sshch://<id>/exit"), with input and kill.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"

namespace ombrel::ssh {

// ssh_exec_stream: opens the channel, starts the command and its pump; replies the new
// stream id ("exec-<uuid>").
asio::awaitable<Expected<std::string, AppError>> ssh_exec_stream(AppHandle& app,
                                                                 std::string session_id,
                                                                 std::string command);

// ssh_exec_stream_write: the data's bytes to the command's standard input, answered by the
// pump within 5 s.
asio::awaitable<Result<void>> ssh_exec_stream_write(std::string stream_id, std::string data);

// ssh_exec_stream_kill: ends the stream; null always, also for an unknown id.
asio::awaitable<Result<void>> ssh_exec_stream_kill(std::string stream_id);

}  // namespace ombrel::ssh
