#pragma once

// Copying a transfer's times and permissions across once its target is in place, as the
// transfer's options ask, and the remote status read that takes a missing path as an answer.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_attributes.hpp"
#include "sftp/sftp_client.hpp"
#include "transfers/transfer_entry.hpp"

namespace ombrel::transfers {

// The presentation's options; all false without any.
TransferOptions transfer_metadata_options(const TransferEntry& entry);

// The attributes a remote SETSTAT gets from a local status. Version 3 carries the access
// and modification times as one pair, so a time it cannot carry (before 1970, past 32 bits)
// leaves out both.
sftp::Attributes remote_metadata_attributes(const struct stat& status,
                                            const TransferOptions& options);

// Local times and permission bits onto the remote path; no request when neither is asked.
asio::awaitable<Result<void>> preserve_remote_metadata(std::string local_path,
                                                       std::string remote_path,
                                                       sftp::SftpClient& client,
                                                       const TransferEntry& entry);

// The remote modification time and permission bits onto the local path.
asio::awaitable<Result<void>> preserve_local_metadata(sftp::SftpClient& client,
                                                      std::string remote_path,
                                                      std::string local_path,
                                                      const TransferEntry& entry);

// LSTAT: the attributes, nothing for a path the server says does not exist, else
// "stat <path>: <error>".
asio::awaitable<Result<std::optional<sftp::Attributes>>> stat_remote_optional(
    sftp::SftpClient& client, std::string path);
// The same reading of one LSTAT answer.
Result<std::optional<sftp::Attributes>> classify_remote_stat(const std::string& path,
                                                             Result<sftp::Attributes> answer);

}  // namespace ombrel::transfers
