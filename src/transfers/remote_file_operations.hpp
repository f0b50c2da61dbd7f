#pragma once

// The remote actions of file_operation, one path each, over the operation's SFTP session.
// Failures are the SFTP client's error texts, the operation's own words, or the
// cancellation code; links are deleted as links and never followed.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"
#include "ssh/progress/progress_operations.hpp"
#include "transfers/scheduler.hpp"
#include "transfers/transfer_entry.hpp"
#include "transfers/transfer_records.hpp"

namespace ombrel::transfers {

asio::awaitable<Result<void>> delete_remote_tree(sftp::SftpClient& client, std::string path,
                                                 const ssh::CancelFlag& cancel);

asio::awaitable<Result<void>> rename_remote_entry(sftp::SftpClient& client, std::string source,
                                                  std::string target);

// Sets `mode` on `path` and, when recursive, on everything below it (folders after their
// contents). Each entry that fails or is a link leaves a record in `children`; any failed
// one fails the path.
asio::awaitable<Result<void>> chmod_remote_tree(sftp::SftpClient& client, std::string path,
                                                std::uint32_t mode, bool recursive,
                                                const ssh::CancelFlag& cancel,
                                                std::vector<PathResult>& children);

// What a remote copy's files wait for and are paced by: the transfers' own gates.
struct CopyGates {
  Scheduler& scheduler;
  TransferEntry& entry;
};

// Folders and regular files into a target that must not exist; each file under a
// scheduler slot and paced; a file cut short is removed.
asio::awaitable<Result<void>> copy_remote_tree(std::shared_ptr<sftp::SftpClient> client,
                                               std::string source, std::string target,
                                               const ssh::CancelFlag& cancel, CopyGates gates);

}  // namespace ombrel::transfers
