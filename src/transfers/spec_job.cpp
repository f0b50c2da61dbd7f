/*
 * Runs a transfer from its spec. A managed single file that is not yet prepared goes through
 * prepare_single_file first, and a skip there ends the job with success. The entry's flags are
 * then checked, and the job goes on to the folder worker, the single-file upload or the resumable
 * download. spec_job wraps this in a closure for the runner.
 */
#include "transfers/spec_job.hpp"

#include "transfers/file_download.hpp"
#include "transfers/file_upload.hpp"
#include "transfers/folder_transfer_dispatch.hpp"
#include "transfers/transfer_prepare.hpp"

namespace ombrel::transfers {

asio::awaitable<JobResult> run_transfer_spec_job(WorkerContext context, TransferSpec spec,
                                                 std::string transfer_id, TransferHandle entry) {
  const bool file = spec.kind == TransferKind::kFile;
  if (file && entry->managed.load() && !entry->prepared.load()) {
    auto prepared = co_await prepare_single_file(context, transfer_id, spec, entry);
    if (!prepared) co_return unexpected(std::move(prepared).error());
    if (*prepared == PrepareOutcome::kSkipped) co_return JobResult{};
  }
  // Checked after preparing, so a pause or cancel that arrived meanwhile stops the job before any
  // bytes move.
  if (auto stopped = check_transfer_flags(*entry)) co_return job_failure(*stopped);
  if (!file) {
    auto folder =
        run_folder_transfer(context, std::move(transfer_id), std::move(spec), std::move(entry));
    co_return co_await std::move(folder);
  }
  // The offset is the entry's byte count when the job starts, so a restarted job continues from
  // what earlier runs counted; the folder path does not use it.
  const std::uint64_t offset = entry->transferred().load();
  if (spec.direction == TransferDirection::kUpload) {
    auto upload = upload_single_file(context, std::move(transfer_id), spec.session_id,
                                     spec.local_path, spec.remote_path, std::move(entry), offset);
    co_return co_await std::move(upload);
  }
  // Named before it is awaited: g++ 12 may destroy the temporaries of a co_await twice.
  auto download =
      download_file_resumable(context, std::move(transfer_id), spec.session_id, spec.remote_path,
                              spec.local_path, offset, std::move(entry));
  co_return co_await std::move(download);
}

TransferJob spec_job(WorkerContext context, TransferSpec spec, std::string transfer_id,
                     TransferHandle entry) {
  // Each call of the closure passes copies of spec, id and handle to a new coroutine, so the job
  // can be run more than once.
  return [context, spec = std::move(spec), transfer_id = std::move(transfer_id),
          entry = std::move(entry)]() {
    return run_transfer_spec_job(context, spec, transfer_id, entry);
  };
}

}  // namespace ombrel::transfers
