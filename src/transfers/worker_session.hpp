#pragma once

// The SFTP client a single-file worker copies over: the one its caller lent it, one of the
// sessions its folder's files share, or a session of its own, opened for the copy and
// closed after it.

#include <functional>
#include <string>

#include <asio/awaitable.hpp>

#include "sftp/sftp_client.hpp"
#include "transfers/transfer_runner.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

using ClientJob = std::function<asio::awaitable<JobResult>(sftp::SftpClient&)>;

asio::awaitable<JobResult> run_on_worker_session(const WorkerContext& context,
                                                 const std::string& session_id, ClientJob job);

}  // namespace ombrel::transfers
