/*
 * Implements six remote file commands on one pattern. with_sftp_session opens an SFTP session for
 * the given SSH session and awaits the step on its client. It then hands the step's result to
 * finish_sftp_session along with the session, and that call decides the final outcome. Steps
 * report errors as text; as_app_result converts them into AppError before the session is finished.
 */
#include "files/remote_file_commands.hpp"

#include "files/remote_file_steps.hpp"
#include "sftp/sftp_session.hpp"

namespace ombrel::files {
namespace {

template <class T>
Expected<T, AppError> as_app_result(Result<T>&& result) {
  // The step's error text is parsed into a structured AppError. The void case returns an empty
  // success, since there is no value to move.
  if (!result) return unexpected(parse_app_error(result.error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// Opens a session, runs `step` on its client and closes the session.
template <class T, class Step>
asio::awaitable<Expected<T, AppError>> with_sftp_session(std::string session_id, Step step) {
  auto session = co_await sftp::open_sftp_session(std::move(session_id));
  // When opening fails, its error is returned as is and no step runs.
  if (!session) co_return unexpected(std::move(session).error());
  Result<T> result = co_await step(session->client());
  // The session is finished whatever the step returned, success or failure.
  co_return sftp::finish_sftp_session(as_app_result(std::move(result)), *session);
}

}  // namespace

asio::awaitable<Expected<Json, AppError>> sftp_list(std::string session_id, std::string path,
                                                    sftp::RawPathArgument raw_path) {
  // Picks the raw bytes or the text path. A rejected argument fails before any session is opened.
  auto addressed = sftp::addressed_remote_path(std::move(path), raw_path);
  if (!addressed) co_return unexpected(parse_app_error(addressed.error()));
  auto step = [path = std::move(*addressed)](sftp::SftpClient& client) {
    // list_remote_entries takes its path by value, so the awaitable holds its own copy of the
    // captured path.
    return list_remote_entries(client, path);
  };
  co_return co_await with_sftp_session<Json>(std::move(session_id), std::move(step));
}

asio::awaitable<Expected<Json, AppError>> sftp_stat(std::string session_id, std::string path) {
  auto step = [path = std::move(path)](sftp::SftpClient& client) {
    return stat_remote_entry(client, path);
  };
  co_return co_await with_sftp_session<Json>(std::move(session_id), std::move(step));
}

asio::awaitable<Expected<void, AppError>> sftp_mkdir(std::string session_id, std::string path) {
  auto step = [path = std::move(path)](sftp::SftpClient& client) {
    return make_remote_dir(client, path);
  };
  co_return co_await with_sftp_session<void>(std::move(session_id), std::move(step));
}

asio::awaitable<Expected<void, AppError>> sftp_create_file(std::string session_id,
                                                           std::string path) {
  auto step = [path = std::move(path)](sftp::SftpClient& client) {
    return create_remote_file(client, path);
  };
  co_return co_await with_sftp_session<void>(std::move(session_id), std::move(step));
}

asio::awaitable<Expected<void, AppError>> sftp_rename(std::string session_id, std::string old_path,
                                                      std::string new_path) {
  auto step = [from = std::move(old_path), to = std::move(new_path)](sftp::SftpClient& client) {
    return rename_remote_entry(client, from, to);
  };
  co_return co_await with_sftp_session<void>(std::move(session_id), std::move(step));
}

asio::awaitable<Expected<void, AppError>> sftp_chmod(std::string session_id, std::string path,
                                                     std::uint32_t mode) {
  auto step = [path = std::move(path), mode](sftp::SftpClient& client) {
    return chmod_remote_entry(client, path, mode);
  };
  co_return co_await with_sftp_session<void>(std::move(session_id), std::move(step));
}

}  // namespace ombrel::files
