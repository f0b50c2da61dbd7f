#pragma once

// One local file to one remote path, resumable. The bytes go into a partial beside the
// target named after the transfer's owner; only a partial of the right size from a source
// that did not change meanwhile takes the target's place.

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "sftp/sftp_client.hpp"
#include "transfers/transfer_runner.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

// Holds a scheduler slot for the remote target and its own SFTP session for the whole
// upload, and gives the slot back only after the session is closed.
asio::awaitable<JobResult> upload_single_file(WorkerContext context, std::string transfer_id,
                                              std::string session_id, std::string local_path,
                                              std::string remote_path, TransferHandle entry,
                                              std::uint64_t offset);

// The upload on a session the caller owns; progress goes to `channel`.
asio::awaitable<JobResult> upload_file_resumable(sftp::SftpClient& client, WorkerContext context,
                                                 std::string channel, std::string local_path,
                                                 std::string remote_path, TransferHandle entry,
                                                 std::uint64_t offset);

}  // namespace ombrel::transfers
