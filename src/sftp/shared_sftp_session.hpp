#pragma once

// One SFTP session for the steps of a longer piece of work that run one after another in
// one task: the first step that asks for it opens it, later steps reuse it, and its owner
// closes it once at the end. A step given no shared session uses one of its own the same
// way, so each step reads alike either way.

#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_session.hpp"

namespace ombrel::sftp {

class SharedSftpSession {
 public:
  explicit SharedSftpSession(std::string session_id) : session_id_(std::move(session_id)) {}
  SharedSftpSession(const SharedSftpSession&) = delete;
  SharedSftpSession& operator=(const SharedSftpSession&) = delete;

  // The session, opened on the first call (the errors of `open_sftp_session`); a failed
  // open is tried again by the next call.
  asio::awaitable<Expected<std::shared_ptr<SftpClient>, AppError>> client();

  bool opened() const { return session_.has_value(); }

  // Closes the session if it was opened, combining as `finish_sftp_session` does; it is not
  // used again afterwards.
  template <class T>
  Expected<T, AppError> finish(Expected<T, AppError> result) {
    if (!session_) return result;
    Expected<T, AppError> finished = finish_sftp_session(std::move(result), *session_);
    session_.reset();
    return finished;
  }

 private:
  std::string session_id_;
  std::optional<SftpSession> session_;
};

}  // namespace ombrel::sftp
