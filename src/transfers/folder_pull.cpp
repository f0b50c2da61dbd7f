/*
 * Copies one remote file of a folder download into a local partial and commits it over the local
 * target. pull_folder_file takes a scheduler slot for the local path, then runs a PullRun on a
 * worker session, then releases the slot and records failures in the entry's details. PullRun::run
 * LSTATs and opens the source, and keeps an existing partial only if it passes the resume check.
 * It then copies paced chunks with periodic reports, and closes, size-checks and syncs the
 * partial. commit then rechecks the source, runs the sync guard, moves the partial into place and
 * copies the metadata.
 */
#include "transfers/folder_pull.hpp"

#include <algorithm>
#include <chrono>

#include <unistd.h>

#include "sftp/remote_file_io.hpp"
#include "sftp/sftp_requests.hpp"
#include "sftp/sftp_session.hpp"
#include "transfers/announced_size.hpp"
#include "transfers/file_download.hpp"
#include "transfers/folder_report.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/local_partial.hpp"
#include "transfers/partial_names.hpp"
#include "transfers/partial_writer.hpp"
#include "transfers/resume_check.hpp"
#include "transfers/target_commit.hpp"
#include "transfers/transfer_metadata.hpp"
#include "transfers/worker_session.hpp"

namespace ombrel::transfers {
namespace {

// Holds references to the caller's shared record, file record and session client, so it must not
// outlive the pull lambda that builds it.
class PullRun {
 public:
  PullRun(PullShared& shared, const DownloadFileRecord& file, sftp::SftpClient& client)
      : shared_(shared),
        file_(file),
        client_(client),
        entry_(*shared.entry),
        partial_(partial_file_name(entry_, file.local_path)),
        last_report_(std::chrono::steady_clock::now()) {}

  asio::awaitable<JobResult> run() {
    // The type is checked before the OPEN: a server blocks on opening a FIFO.
    auto start = co_await sftp::remote_lstat(client_, file_.remote_path);
    // The LSTAT answer is kept as `start` and used again for the size bound, the final size check
    // and the change check in commit.
    if (!start) co_return fail(sftp::failure_at(file_.remote_path, start.error()));
    if (!start->is_type(sftp::kTypeRegular)) co_return fail(not_regular_source_text(*start));
    auto handle = co_await sftp::open_remote_file(client_, file_.remote_path, sftp::kOpenRead);
    if (!handle) co_return fail("open remote " + file_.remote_path + " failed: " + handle.error());
    if (auto written = journal_before_start(shared_.context, shared_.channel); !written) {
      co_return fail(written.error());
    }
    // A partial of the full size goes through the resume check as any other: a crash may
    // have left it at its length with a tail that was never written.
    std::uint64_t offset = local_size_or_zero(partial_);
    const bool sized = start->has(sftp::kAttrSize);
    if (sized && offset > start->size) {
      remove_local_quietly(partial_);
      offset = 0;
    }
    // One short system call; not worth a trip to the pool.
    auto opened = open_local_partial_for_append(partial_);
    if (!opened) co_return fail("create local partial " + partial_ + " failed: " + opened.error());
    PartialWriter local(std::move(*opened));
    // The reader is bounded only when the server announced a size. It is made at offset 0 and
    // moved by seek only after the resume check has settled the offset.
    const std::optional<std::uint64_t> bound =
        sized ? std::optional<std::uint64_t>(start->size) : std::nullopt;
    sftp::RemoteFileReader reader(client_.shared_from_this(), *handle, 0, bound);
    // resume_point can lower the offset to 0, and then it has also emptied the partial.
    if (offset > 0) {
      auto kept = co_await resume_point(*handle, local.fd(), offset);
      if (!kept) co_return unexpected(std::move(kept).error());
      offset = *kept;
    }
    reader.seek(offset);
    // The kept prefix counts as transferred at once. For example, 3 MiB kept of a 10 MiB file
    // shows 3 MiB on the entry before the first read.
    copied_ = offset;
    entry_.transferred().fetch_add(offset);

    // Every kept chunk is written before the copy stops for any reason but a cancel.
    const auto write_out = [&]() -> asio::awaitable<Result<void>> {
      Result<void> stored = co_await local.flush();
      if (!stored) {
        co_return unexpected("write local partial " + partial_ + " failed: " + stored.error());
      }
      co_return Result<void>{};
    };
    for (;;) {
      // Cancel is checked before pause, so a transfer that is both drops its partial. A cancel is
      // also the one stop that does not flush buffered chunks.
      if (entry_.cancelled().load()) {
        remove_local_quietly(partial_);
        co_return fail("cancelled");
      }
      // On pause the buffered chunks are flushed, so a later resume finds them in the partial, and
      // a last report goes out with this file's byte count.
      if (entry_.paused().load()) {
        static_cast<void>(co_await reader.close());
        if (auto stored = co_await write_out(); !stored) co_return fail(stored.error());
        report(copied_, true);
        co_return fail("paused");
      }
      auto chunk = co_await reader.read(kCopyChunk);
      if (!chunk) {
        // The flush result is ignored here so that the read error is the one reported.
        static_cast<void>(co_await write_out());
        co_return fail("remote read " + file_.remote_path + " failed: " + chunk.error());
      }
      // An empty chunk marks the end of the remote file and leads to the close and commit below.
      if (chunk->empty()) break;
      // A source that grows past the size its LSTAT announced stops the copy. The kept bytes are
      // flushed first, and the failure text comes from read_past_announced_size.
      if (passes_announced_size(bound, copied_, chunk->size())) {
        static_cast<void>(co_await reader.close());
        if (auto stored = co_await write_out(); !stored) co_return fail(stored.error());
        const std::string past =
            co_await read_past_announced_size(client_, file_.remote_path, *start, partial_);
        co_return fail(past);
      }
      if (auto paced = co_await shared_.context.engine.scheduler.pace(entry_, chunk->size());
          !paced) {
        // After a pacing failure the kept chunks are still written, unless the entry was cancelled
        // meanwhile.
        if (!entry_.cancelled().load()) static_cast<void>(co_await write_out());
        co_return fail(paced.error());
      }
      // The counters move before the chunk reaches the writer. A failed add then ends the run with
      // the entry's count already including that chunk.
      entry_.transferred().fetch_add(chunk->size());
      copied_ += chunk->size();
      const auto now = std::chrono::steady_clock::now();
      // Progress is throttled to one report per kProgressInterval. While running, current_total is
      // 0, and only the done and paused reports carry copied_.
      if (now - last_report_ >= kProgressInterval) {
        last_report_ = now;
        report(0, false);
      }
      if (auto kept = co_await local.add(std::move(*chunk)); !kept) {
        co_return fail("write local partial " + partial_ + " failed: " + kept.error());
      }
    }
    // The CLOSE and the change check's LSTAT go out together and are answered while the
    // partial is written and synced; their answers are taken in the order of the checks.
    sftp::PendingReply closing = reader.send_close();
    sftp::PendingReply source_now = client_.send(sftp::lstat_request(file_.remote_path));
    PartialWriter::Ending ending = co_await local.flush_and_sync();
    // The checks run in a fixed order. A write failure outranks a close failure, and a size
    // mismatch is reported before a sync failure.
    if (!ending.written) {
      co_return fail("write local partial " + partial_ + " failed: " + ending.written.error());
    }
    if (auto closed = sftp::expect_ok(co_await client_.reply(std::move(closing))); !closed) {
      co_return fail("close remote " + file_.remote_path + " failed: " + closed.error());
    }
    // When a size was announced, the partial on disk must hold exactly that many bytes. A mismatch
    // leaves the partial for a later resume and does not touch the target.
    if (sized) {
      auto status = local_fstat(local.fd());
      if (!status) co_return fail("stat local partial " + partial_ + " failed: " + status.error());
      if (static_cast<std::uint64_t>(status->st_size) != start->size) {
        co_return fail("local partial " + partial_ + " holds " + std::to_string(status->st_size) +
                       " bytes, expected " + std::to_string(start->size) +
                       ": partial kept, target untouched");
      }
    }
    if (!ending.synced) co_return fail(ending.synced.error());
    Result<sftp::Attributes> now =
        sftp::expect_attributes(co_await client_.reply(std::move(source_now)));
    // The LSTAT reply is taken only here, as a Result, so a failed LSTAT is judged by
    // source_unchanged_since rather than ending the run earlier.
    if (auto committed = co_await commit(*start, std::move(now)); !committed) co_return committed;
    // The completed count rises only after a successful commit, so the final report shows this
    // file as done.
    shared_.completed_files->fetch_add(1);
    report(copied_, false);
    co_return JobResult{};
  }

 private:
  // Every failure text, including the bare "cancelled" and "paused", goes through parse_app_error,
  // which pull_folder_file then tests with error_is.
  static JobResult fail(const std::string& text) { return unexpected(parse_app_error(text)); }

  // The offset the copy continues from: `offset` when the partial passes the resume check
  // against the remote file, else 0 with the partial emptied.
  asio::awaitable<Expected<std::uint64_t, AppError>> resume_point(const std::string& handle, int fd,
                                                                  std::uint64_t offset) {
    auto same = co_await resume_ranges_match(client_, handle, fd, offset);
    // The error's `remote` flag picks which side's path names the failure. The remote handle uses
    // the remote path, and anything else uses the local target path, not the partial.
    if (!same && same.error().remote) {
      co_return unexpected(
          parse_app_error("read remote " + file_.remote_path + " failed: " + same.error().text));
    }
    if (!same) {
      co_return unexpected(
          parse_app_error("read local " + file_.local_path + " failed: " + same.error().text));
    }
    if (*same) co_return offset;
    // The truncation result is ignored. Returning 0 restarts the copy, so the local data and the
    // reader's seek both begin at the file's start.
    static_cast<void>(cut_local_file(fd, 0));
    co_return std::uint64_t{0};
  }

  // `source_now`: the source's LSTAT taken once the copy ended.
  asio::awaitable<JobResult> commit(const sftp::Attributes& start,
                                    Result<sftp::Attributes> source_now) {
    // A source whose attributes changed since the first LSTAT stops the commit, and the partial
    // stays where it is.
    if (auto same = source_unchanged_since(file_.remote_path, start, std::move(source_now));
        !same) {
      co_return fail(same.error());
    }
    // The sync guard's error is passed on as it is, without going through parse_app_error.
    if (auto guarded =
            co_await shared_.context.engine.sync_guard->check_sync_guard(entry_, client_);
        !guarded) {
      co_return unexpected(guarded.error());
    }
    // The partial replaces the target only after every check above has passed. Metadata is applied
    // to the target afterwards, so a metadata failure leaves the new content in place.
    if (auto moved = co_await finalize_transfer_target(partial_, file_.local_path); !moved) {
      co_return fail(moved.error());
    }
    if (auto kept =
            co_await preserve_local_metadata(client_, file_.remote_path, file_.local_path, entry_);
        !kept) {
      co_return fail(kept.error());
    }
    co_return JobResult{};
  }

  // `current_total` 0 while the copy runs; the copied bytes once the file is done or paused.
  void report(std::uint64_t current_total, bool paused) {
    // The transferred and total values cover the whole folder, while the folder record carries
    // this file's path and bytes.
    FolderReport report;
    report.transferred = entry_.transferred().load();
    report.total = shared_.total_bytes;
    report.folder = FolderProgress{shared_.total_files, shared_.completed_files->load(),
                                   file_.remote_path, copied_, current_total};
    report.stage = "transferring";
    report.paused = paused;
    send_folder_report(shared_.context, shared_.channel, report);
  }

  PullShared& shared_;
  const DownloadFileRecord& file_;
  sftp::SftpClient& client_;
  TransferEntry& entry_;
  const std::string partial_;
  // Bytes of this file now in the partial, counting a resumed prefix.
  std::uint64_t copied_ = 0;
  // Starts at construction, so the first progress report comes one interval after the run begins.
  std::chrono::steady_clock::time_point last_report_;
};

}  // namespace

asio::awaitable<JobResult> pull_folder_file(PullShared shared, DownloadFileRecord file) {
  TransferEntry& entry = *shared.entry;
  auto slot = co_await shared.context.engine.scheduler.acquire(entry, file.local_path, false);
  if (!slot) co_return unexpected(parse_app_error(slot.error()));
  // The stop flags are read again after the possibly long wait for a slot. The slot is released
  // before returning.
  if (auto stop = check_transfer_flags(entry)) {
    shared.context.engine.scheduler.release(*slot);
    co_return unexpected(parse_app_error(*stop));
  }
  // Set only once the session actually runs the lambda. A failure to get a session is therefore
  // returned without a details row.
  bool opened = false;
  auto pull = [&shared, &file, &opened](sftp::SftpClient& client) -> asio::awaitable<JobResult> {
    opened = true;
    PullRun run(shared, file, client);
    co_return co_await run.run();
  };
  JobResult result = co_await run_on_worker_session(shared.context, shared.session_id, pull);
  // The slot is released after the session call returns, whether the run succeeded or failed.
  shared.context.engine.scheduler.release(*slot);
  if (!result && opened) {
    // A pause maps to "skipped", a cancel to "cancelled", and any other error to "failed". The
    // stored text is the formatted error.
    const char* outcome = error_is(result.error(), "paused")      ? "skipped"
                          : error_is(result.error(), "cancelled") ? "cancelled"
                                                                  : "failed";
    entry.details.with([&](std::vector<PathResult>& details) {
      details.push_back(
          {file.remote_path, file.local_path, outcome, format_app_error(result.error())});
    });
  }
  co_return result;
}

}  // namespace ombrel::transfers
