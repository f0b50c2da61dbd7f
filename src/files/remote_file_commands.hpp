#pragma once

// The six single-step remote file commands. Each opens its own SFTP session on the given
// SSH session, runs its step (remote_file_steps.hpp) and closes the session with the rule
// of finish_sftp_session.

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "sftp/remote_path_argument.hpp"

namespace ombrel::files {

// `raw_path`, when given, is the path's bytes in place of the text `path`.
asio::awaitable<Expected<Json, AppError>> sftp_list(std::string session_id, std::string path,
                                                    sftp::RawPathArgument raw_path);
asio::awaitable<Expected<Json, AppError>> sftp_stat(std::string session_id, std::string path);
asio::awaitable<Expected<void, AppError>> sftp_mkdir(std::string session_id, std::string path);
asio::awaitable<Expected<void, AppError>> sftp_create_file(std::string session_id,
                                                           std::string path);
asio::awaitable<Expected<void, AppError>> sftp_rename(std::string session_id, std::string old_path,
                                                      std::string new_path);
asio::awaitable<Expected<void, AppError>> sftp_chmod(std::string session_id, std::string path,
                                                     std::uint32_t mode);

}  // namespace ombrel::files
