/*
 * Opens the SFTP session lazily on the first client() request and hands every later caller the
 * same shared client.
 */
#include "sftp/shared_sftp_session.hpp"

namespace ombrel::sftp {

asio::awaitable<Expected<std::shared_ptr<SftpClient>, AppError>> SharedSftpSession::client() {
  if (!session_) {
    auto opened = co_await open_sftp_session(session_id_);
    if (!opened) co_return unexpected(std::move(opened).error());
    session_.emplace(std::move(*opened));
  }
  co_return session_->shared_client();
}

}  // namespace ombrel::sftp
