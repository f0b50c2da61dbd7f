#pragma once

// The remote side of a folder download, walked on one SFTP session: every file to pull in
// discovery order, the local folders created on the way. And the last pass, which copies
// the remote folders' times and modes onto the local ones, deepest first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sftp/sftp_client.hpp"
#include "transfers/transfer_entry.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

struct DownloadFileRecord {
  std::string remote_path;
  std::string local_path;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> mtime;
};

struct DownloadScan {
  std::vector<DownloadFileRecord> files;
  std::uint64_t total_bytes = 0;
};

asio::awaitable<Expected<DownloadScan, AppError>> scan_remote_tree(
    sftp::SftpClient& client, WorkerContext context, const std::string& channel,
    TransferEntry& entry, std::string remote_root, std::string local_root);

// Failures of single folders are recorded and joined; a listing failure ends the pass.
asio::awaitable<Expected<void, AppError>> copy_remote_folder_metadata(sftp::SftpClient& client,
                                                                      TransferEntry& entry,
                                                                      std::string remote_root,
                                                                      std::string local_root);

std::string remote_child_path(const std::string& parent, const std::string& name);

}  // namespace ombrel::transfers
