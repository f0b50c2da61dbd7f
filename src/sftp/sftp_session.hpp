#pragma once

// One SFTP session per remote file action, opened on a registered SSH session and closed
// when the action is over; nothing is pooled. The session channel's permit travels with
// the client's stream and comes back when the session closes, on every path.

#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"

namespace ombrel::sftp {

// The client settings with the reply time-out scaled for tests (time_limits.hpp).
ClientSettings default_client_settings();
// Tests only: the listing limits of every client made from the default settings afterwards,
// so that a short listing reaches them.
void set_listing_limits_for_tests(ListingLimits limits);

class SftpSession {
 public:
  explicit SftpSession(std::shared_ptr<SftpClient> client) : client_(std::move(client)) {}
  SftpSession(SftpSession&&) noexcept = default;
  SftpSession& operator=(SftpSession&&) = delete;
  ~SftpSession() { static_cast<void>(close()); }

  SftpClient& client() { return *client_; }
  const std::shared_ptr<SftpClient>& shared_client() { return client_; }

  // Tells the client to stop, which ends the channel and returns its permit; does not wait
  // for the server. A client error only when the stop could not be handed over. The
  // session cannot be used afterwards.
  Result<void> close();

 private:
  std::shared_ptr<SftpClient> client_;
};

// In order: registry lookup ("sftp.ssh_session_not_found: <id>"), a session channel under
// one of the session's permits ("sftp.open_channel_failed: <channel error>"), the "sftp"
// subsystem request ("sftp.request_subsystem_failed: <error>"), INIT and VERSION, and the
// limits when the server offers them (both "sftp.init_subsystem_failed: <error>").
asio::awaitable<Expected<SftpSession, AppError>> open_sftp_session(
    std::string session_id, ClientSettings settings = default_client_settings());

// Closes the session and combines: the operation's failure wins over a close failure; a
// close failure after success is "sftp.close_subsystem_failed: <error>"; else the value.
template <class T>
Expected<T, AppError> finish_sftp_session(Expected<T, AppError> result, SftpSession& session) {
  Result<void> closed = session.close();
  if (!result) return result;
  if (!closed) return unexpected(parse_app_error("sftp.close_subsystem_failed: " + closed.error()));
  return result;
}

// "<word> <path> failed: <detail>", the detail shortened to its status phrase and the
// server's own words ("... (server provided no detail)" when it gave none).
std::string describe_sftp_failure(std::string_view word, std::string_view path,
                                  std::string_view error);

}  // namespace ombrel::sftp
