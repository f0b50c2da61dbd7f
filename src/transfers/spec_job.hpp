#pragma once

// The job of a transfer fully described by its recorded `TransferSpec`: started by transfer_start,
// restarted by resume, retry or the ticker, or handed in by a folder-sync apply. A managed
// single file is prepared once; then the worker for its direction and kind runs,
// resuming from the entry's byte count.

#include <string>

#include <asio/awaitable.hpp>

#include "transfers/transfer_runner.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

asio::awaitable<JobResult> run_transfer_spec_job(WorkerContext context, TransferSpec spec,
                                                 std::string transfer_id, TransferHandle entry);

// The job above bound to its data, as the runner takes it.
TransferJob spec_job(WorkerContext context, TransferSpec spec, std::string transfer_id,
                     TransferHandle entry);

}  // namespace ombrel::transfers
