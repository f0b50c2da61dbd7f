#pragma once

// One remote file to one local path, resumable: the bytes go into a local partial named
// after the transfer's owner, and only a complete, synced partial of a remote file that
// did not change meanwhile takes the target's place.

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "sftp/sftp_attributes.hpp"
#include "sftp/sftp_client.hpp"
#include "transfers/transfer_runner.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

// Holds a slot for "local:<path>" and its own SFTP session for the whole download.
asio::awaitable<JobResult> download_file_resumable(WorkerContext context, std::string transfer_id,
                                                   std::string session_id, std::string remote_path,
                                                   std::string local_path, std::uint64_t offset,
                                                   TransferHandle entry);

// The download on a session the caller owns; progress goes to `channel`.
asio::awaitable<JobResult> download_file_on_session(sftp::SftpClient& client, WorkerContext context,
                                                    std::string channel, std::string remote_path,
                                                    std::string local_path, std::uint64_t offset,
                                                    TransferHandle entry);

// "download source must be a regular file (<type>)": anything else is refused before it is
// opened, and a source whose type the server did not tell could never pass the commit's check.
std::string not_regular_source_text(const sftp::Attributes& attributes);

// Whether the remote source is still the regular file seen at the start (size and
// modification time); an absent value equals only an absent one.
asio::awaitable<Result<void>> source_changed_check(sftp::SftpClient& client,
                                                   std::string remote_path, sftp::Attributes start);
// The same check on an LSTAT of the source already asked for.
Result<void> source_unchanged_since(const std::string& remote_path, const sftp::Attributes& start,
                                    Result<sftp::Attributes> now);

}  // namespace ombrel::transfers
