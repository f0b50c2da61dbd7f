#pragma once

// A local folder tree to a remote folder as one transfer: scan, create the remote folders,
// ask about files already on the server, record a baseline per file, then upload the files
// as internal child transfers, four at a time, each resumable in its own partial. A restart
// scans again and trusts its baselines: committed and skipped files count at once, the
// others resume or, when their source changed, start over.

#include <string>

#include <asio/awaitable.hpp>

#include "transfers/transfer_runner.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

inline constexpr std::size_t kChildUploadsAtOnce = 4;
inline constexpr std::chrono::milliseconds kChildStep{50};
inline constexpr std::string_view kInternalIdPrefix = "internal-";

// Reads the session id, local root and remote root of the `TransferSpec`. Sends the paused report
// when the upload stops for a pause.
asio::awaitable<JobResult> run_directory_upload(WorkerContext context, TransferSpec spec,
                                                std::string transfer_id, TransferHandle entry);

asio::awaitable<JobResult> upload_directory(WorkerContext context, TransferSpec spec,
                                            std::string transfer_id, TransferHandle entry);

}  // namespace ombrel::transfers
