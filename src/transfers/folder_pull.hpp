#pragma once

// One file of a folder download: its own slot keyed by the local path, its own SFTP
// session, a partial named after the transfer's owner that a resume keeps only when it
// passes the resume check, and the commit over the local target.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "transfers/download_scan.hpp"
#include "transfers/transfer_runner.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

// What all pulls of one folder download share.
struct PullShared {
  WorkerContext context;
  std::string channel;
  std::string session_id;
  TransferHandle entry;
  std::uint64_t total_bytes = 0;
  std::uint64_t total_files = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> completed_files;
};

// A failure after the session opened also leaves its outcome in the entry's details.
asio::awaitable<JobResult> pull_folder_file(PullShared shared, DownloadFileRecord file);

}  // namespace ombrel::transfers
