/*
 * Routes a folder transfer rebuilt from its recorded TransferSpec. An upload goes with the whole
 * spec to run_directory_upload. Any other direction goes to download_directory with the spec's
 * session, paths and conflicts, and kSpecFolderConcurrency parallel pulls.
 */
#include "transfers/folder_transfer_dispatch.hpp"

#include "transfers/directory_download.hpp"
#include "transfers/directory_upload.hpp"

namespace ombrel::transfers {

asio::awaitable<JobResult> run_folder_transfer(WorkerContext context, std::string transfer_id,
                                               TransferSpec spec, TransferHandle entry) {
  if (spec.direction == TransferDirection::kUpload) {
    co_return co_await run_directory_upload(context, std::move(spec), std::move(transfer_id),
                                            std::move(entry));
  }
  // The fields are copied into locals so they can be moved into the call, because the spec itself
  // is not passed to the download.
  std::string session_id = spec.session_id;
  std::string remote_dir = spec.remote_path;
  std::string local_dir = spec.local_path;
  std::optional<ConflictDecisions> decisions = spec.conflicts;
  co_return co_await download_directory(
      context, std::move(transfer_id), std::move(session_id), std::move(remote_dir),
      std::move(local_dir), kSpecFolderConcurrency, std::move(decisions), std::move(entry));
}

}  // namespace ombrel::transfers
