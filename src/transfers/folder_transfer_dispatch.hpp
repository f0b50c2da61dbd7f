#pragma once

// The folder side of a transfer described by its recorded `TransferSpec`: an upload of kind
// dir goes to the folder upload worker with that description and the entry, a download of
// kind dir to the folder download worker on its session and paths, with four parallel pulls
// and its recorded conflicts as the decisions. The entry's presentation carries the conflict group.

#include <string>

#include <asio/awaitable.hpp>

#include "transfers/transfer_runner.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

inline constexpr unsigned kSpecFolderConcurrency = 4;

asio::awaitable<JobResult> run_folder_transfer(WorkerContext context, std::string transfer_id,
                                               TransferSpec spec, TransferHandle entry);

}  // namespace ombrel::transfers
