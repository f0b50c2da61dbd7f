/*
 * Pools the SFTP sessions of one folder transfer: run takes an idle session under the mutex or
 * opens a new one, runs the job on its client, and pushes the session back only when the job
 * succeeded.
 */
#include "transfers/session_lanes.hpp"

namespace ombrel::transfers {

asio::awaitable<JobResult> SessionLanes::run(ClientJob job) {
  std::optional<sftp::SftpSession> session = take_idle();
  if (!session) {
    auto opened = co_await sftp::open_sftp_session(session_id_);
    if (!opened) co_return unexpected(std::move(opened).error());
    session.emplace(std::move(*opened));
  }
  JobResult result = co_await job(session->client());
  // On failure the session is not returned and goes out of scope with the local optional, so the
  // next file never reuses it.
  if (result) give_back(std::move(*session));
  co_return result;
}

std::optional<sftp::SftpSession> SessionLanes::take_idle() {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) return std::nullopt;
  std::optional<sftp::SftpSession> session(std::move(idle_.back()));
  idle_.pop_back();
  return session;
}

void SessionLanes::give_back(sftp::SftpSession session) {
  std::lock_guard lock(mutex_);
  idle_.push_back(std::move(session));
}

}  // namespace ombrel::transfers
