#pragma once

// A remote folder tree into a local folder as one transfer: scan and create the local
// folders (sockets, FIFOs and devices are skipped with an outcome of their own), ask about
// local files in the way, leave out the files an earlier run already put in place from a
// source that has not changed, pull the rest several at a time (each resumable in its own
// partial), record one outcome per failed or skipped path, and copy folder times and modes
// last. Every planned file is recorded in the entry's baselines (file_baselines.hpp).

#include <cstdint>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "transfers/transfer_runner.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

// `decisions` absent: existing local files are asked about, except those an earlier run
// planned. Present (even empty): no question is asked and files without a decision are
// replaced. A `concurrency` of 0 pulls
// one file at a time.
asio::awaitable<JobResult> download_directory(WorkerContext context, std::string transfer_id,
                                              std::string session_id, std::string remote_dir,
                                              std::string local_dir, std::uint32_t concurrency,
                                              std::optional<ConflictDecisions> decisions,
                                              TransferHandle entry);

}  // namespace ombrel::transfers
