#pragma once

// The check a managed single-file transfer makes once before any byte moves: the source
// must exist, its size becomes the total, and a target already in place is put to the user
// as one conflict question (overwrite, skip or rename). A transfer that passed it records
// the (possibly renamed) spec and is marked prepared, so that no restart asks again.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {

inline constexpr std::string_view kPrepareSlotPrefix = "prepare:";

enum class PrepareOutcome { kProceed, kSkipped };

// `spec` is the job's copy and may come back with a new local (download) or remote
// (upload) path. No slot and no SFTP session is held while the user decides.
asio::awaitable<Expected<PrepareOutcome, AppError>> prepare_single_file(WorkerContext context,
                                                                        std::string transfer_id,
                                                                        TransferSpec& spec,
                                                                        TransferHandle entry);

}  // namespace ombrel::transfers
