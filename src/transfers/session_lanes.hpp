#pragma once

// The SFTP sessions the files of one folder transfer share. A file takes an idle session or
// opens one, and gives it back when its copy succeeded, so a folder of small files does not
// pay a channel, a server process, INIT and the limits request for every file; there are
// never more sessions than files copying at once. A file that failed closes its session
// instead: whatever went wrong stays with it, and the next file starts on a fresh one.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "sftp/sftp_session.hpp"
#include "transfers/worker_session.hpp"

namespace ombrel::transfers {

class SessionLanes {
 public:
  explicit SessionLanes(std::string session_id) : session_id_(std::move(session_id)) {}

  // Runs `job` on an idle or newly opened session; a failed open is the job's result.
  asio::awaitable<JobResult> run(ClientJob job);

 private:
  std::optional<sftp::SftpSession> take_idle();
  void give_back(sftp::SftpSession session);

  const std::string session_id_;
  std::mutex mutex_;
  std::vector<sftp::SftpSession> idle_;
};

}  // namespace ombrel::transfers
