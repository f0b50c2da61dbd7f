/*
 * Uploads one local file into a remote partial and commits it only after its size and the source
 * are verified. upload_single_file holds a scheduler slot for the remote path around
 * upload_file_resumable on a worker session. That run checks the sync guard, opens the source off
 * the event loop, derives a resume offset from the source's identity, and journals. It then
 * confirms any resume against the partial's bytes and writes paced chunks while honouring cancel
 * and pause. Last, it checks the landed size and the source's status, re-checks the guard,
 * commits, and copies metadata.
 */
#include "transfers/file_upload.hpp"

#include <algorithm>

#include "sftp/remote_file_io.hpp"
#include "sftp/sftp_requests.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/partial_names.hpp"
#include "transfers/resume_check.hpp"
#include "transfers/source_identity.hpp"
#include "transfers/target_commit.hpp"
#include "transfers/transfer_metadata.hpp"
#include "transfers/worker_session.hpp"

namespace ombrel::transfers {
namespace {

// A fresh copy truncates whatever partial is left from before.
constexpr std::uint32_t kFreshFlags = sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate;
// A resume appends, so writing continues at the partial's end, which probe_resume has just cut to
// the offset.
constexpr std::uint32_t kResumeFlags = sftp::kOpenWrite | sftp::kOpenAppend | sftp::kOpenCreate;

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whatever goes wrong here only means the partial cannot be trusted.
asio::awaitable<bool> partial_matches_source(sftp::SftpClient& client, const std::string& partial,
                                             int local_fd, std::uint64_t offset) {
  // A failed open, comparison or close all count as a mismatch.
  auto handle = co_await sftp::open_remote_file(client, partial, sftp::kOpenRead);
  if (!handle) co_return false;
  auto same = co_await resume_ranges_match(client, *handle, local_fd, offset);
  auto closed = co_await sftp::close_remote_handle(client, *handle);
  if (!same || !closed) co_return false;
  co_return *same;
}

// Where the copy continues: the requested offset as far as the owned partial holds bytes
// that pass the resume check against the source, else 0. Leaves the partial exactly that
// long and the local file at that position.
asio::awaitable<Expected<std::uint64_t, AppError>> probe_resume(sftp::SftpClient& client,
                                                                const std::string& partial,
                                                                const std::string& local_path,
                                                                int local_fd, TransferEntry& entry,
                                                                std::uint64_t offset) {
  auto attributes = co_await sftp::remote_lstat(client, partial);
  // A failed LSTAT or a size the server omits counts as 0 held, which forces a fresh copy.
  const std::uint64_t held = attributes && attributes->has(sftp::kAttrSize) ? attributes->size : 0;
  // Requested 1000 with 600 held resumes at 600; with 1500 held, the partial is first cut back to
  // 1000.
  offset = std::min(offset, held);
  entry.transferred().store(offset);
  if (held > offset) {
    sftp::Attributes cut;
    cut.flags = sftp::kAttrSize;
    cut.size = offset;
    if (auto truncated = co_await sftp::remote_setstat(client, partial, cut); !truncated) {
      co_return unexpected(parse_app_error("truncate owned partial: " + truncated.error()));
    }
  }
  const bool matches =
      offset > 0 && co_await partial_matches_source(client, partial, local_fd, offset);
  if (!matches) {
    entry.transferred().store(0);
    // The source is rewound because the caller then opens the partial with kFreshFlags and
    // rewrites it from byte 0.
    if (auto rewound = seek_local(local_fd, 0); !rewound) {
      co_return unexpected(
          parse_app_error("rewind local file " + local_path + " failed: " + rewound.error()));
    }
    co_return std::uint64_t{0};
  }
  if (auto moved = seek_local(local_fd, offset); !moved) {
    co_return unexpected(parse_app_error("seek local file to " + std::to_string(offset) +
                                         " failed: " + moved.error()));
  }
  co_return offset;
}

struct OpenedSource {
  UniqueFd fd;
  struct stat status;
};

// The source refused when it is a link, then opened and its status taken, in one trip to
// the blocking pool: a folder of small files makes this trip once per file.
Expected<OpenedSource, std::string> open_upload_source(const std::string& local_path) {
  // lstat sees a symbolic link as itself, so a link is refused before open_local_for_reading runs.
  auto link = local_lstat(local_path);
  if (!link) return unexpected(link.error());
  if (S_ISLNK(link->st_mode)) {
    return unexpected(std::string("single-file transfers do not follow symbolic links"));
  }
  auto opened = open_local_for_reading(local_path);
  if (!opened) return unexpected("open local file " + local_path + " failed: " + opened.error());
  auto status = local_fstat(opened->get());
  if (!status) return unexpected("stat local file " + local_path + " failed: " + status.error());
  return OpenedSource{std::move(*opened), *status};
}

}  // namespace

asio::awaitable<JobResult> upload_file_resumable(sftp::SftpClient& client, WorkerContext context,
                                                 std::string channel, std::string local_path,
                                                 std::string remote_path, TransferHandle entry,
                                                 std::uint64_t offset) {
  // The guard is checked here, before any file is opened, and again just before the commit.
  if (auto guarded = co_await context.engine.sync_guard->check_sync_guard(*entry, client);
      !guarded) {
    co_return unexpected(guarded.error());
  }
  auto opened = co_await on_blocking_pool([&] { return open_upload_source(local_path); });
  if (!opened) co_return job_failure(opened.error());
  const UniqueFd local = std::move(opened->fd);
  const struct stat started = opened->status;
  const SourceIdentity identity = source_identity_of(started);

  // Progress is reset only when the copy starts over; the total is the size fstat reported at
  // open.
  offset = resume_offset_for_source(*entry, identity, offset);
  if (offset == 0) entry->transferred().store(0);
  entry->total().store(identity.size);
  // The journal is written before any remote partial is created or changed.
  if (auto written = journal_before_start(context, channel); !written) {
    co_return job_failure(written.error());
  }

  const std::string partial = partial_file_name(*entry, remote_path);
  // Only a nonzero offset is probed, and the probe may lower it to 0.
  if (offset > 0) {
    auto resumed = co_await probe_resume(client, partial, local_path, local.get(), *entry, offset);
    if (!resumed) co_return unexpected(resumed.error());
    offset = *resumed;
  }
  auto handle =
      co_await sftp::open_remote_file(client, partial, offset > 0 ? kResumeFlags : kFreshFlags);
  if (!handle) {
    co_return job_failure(
        offset > 0 ? "open remote partial " + partial + " for resume failed: " + handle.error()
                   : "create remote partial " + partial + " failed: " + handle.error());
  }

  std::optional<std::uint64_t> landed;  // the partial's size once written, when the server says
  {
    sftp::RemoteFileWriter writer(client.shared_from_this(), *handle, offset);
    ProgressThrottle progress(context, channel);
    std::uint64_t written = offset;
    for (;;) {
      // Cancel removes the partial, while pause keeps it so a later run can resume from `written`.
      if (entry->cancelled().load()) {
        static_cast<void>(co_await writer.close());
        static_cast<void>(co_await sftp::remote_remove(client, partial));
        co_return job_failure("cancelled");
      }
      if (entry->paused().load()) {
        static_cast<void>(co_await writer.close());
        progress.paused(written, identity.size);
        co_return job_failure("paused");
      }
      // A source that grows past the size it had when opened fails the check after the
      // copy all the same, so the copy ends there without one more read to find the end.
      if (written >= identity.size) break;
      auto chunk =
          co_await on_blocking_pool([&] { return read_local_chunk(local.get(), kCopyChunk); });
      if (!chunk) co_return job_failure("read local file failed: " + chunk.error());
      // An empty read means the source shrank; the size and status checks after the loop then fail
      // the job.
      if (chunk->empty()) break;
      if (auto paced = co_await context.engine.scheduler.pace(*entry, chunk->size()); !paced) {
        static_cast<void>(co_await writer.close());
        // Only a pacing failure that is a cancellation removes the partial; any other keeps it for
        // a resume.
        if (error_is(parse_app_error(paced.error()), "cancelled")) {
          static_cast<void>(co_await sftp::remote_remove(client, partial));
        }
        co_return job_failure(paced.error());
      }
      if (auto sent = co_await writer.write(*chunk); !sent) {
        co_return job_failure("remote write failed: " + sftp::failure_at(partial, sent.error()));
      }
      written += chunk->size();
      entry->transferred().store(written);
      progress.bytes_moved(written, identity.size);
    }
    auto closed = co_await writer.close_and_measure();
    if (!closed) {
      co_return job_failure("close remote partial " + partial + " failed: " + closed.error());
    }
    landed = *closed;
  }

  // The check applies only when the server reported a size; a partial of 900 bytes for a 1000-byte
  // source fails and stays in place.
  if (landed && *landed != identity.size) {
    co_return job_failure("remote partial " + partial + " holds " + std::to_string(*landed) +
                          " bytes, expected " + std::to_string(identity.size) +
                          ": partial kept, target untouched");
  }
  // One short system call on a path that was just read: not worth a trip to the pool.
  auto ended = local_lstat(local_path);
  if (!ended) co_return job_failure(ended.error());
  // The status is compared with the fstat taken at open: still a regular file, the same size, and
  // the same modification time down to the nanosecond.
  if (!S_ISREG(ended->st_mode) || ended->st_size != started.st_size ||
      !same_time(ended->st_mtim, started.st_mtim)) {
    co_return job_failure(
        "upload source changed while transferring; partial kept, target untouched");
  }
  // The second guard check sits right before the partial replaces the target.
  if (auto guarded = co_await context.engine.sync_guard->check_sync_guard(*entry, client);
      !guarded) {
    co_return unexpected(guarded.error());
  }
  if (auto committed = co_await commit_remote_partial(client, partial, remote_path); !committed) {
    co_return job_failure(committed.error());
  }
  if (auto kept = co_await preserve_remote_metadata(local_path, remote_path, client, *entry);
      !kept) {
    co_return job_failure(kept.error());
  }
  co_return JobResult{};
}

asio::awaitable<JobResult> upload_single_file(WorkerContext context, std::string transfer_id,
                                              std::string session_id, std::string local_path,
                                              std::string remote_path, TransferHandle entry,
                                              std::uint64_t offset) {
  auto slot = co_await context.engine.scheduler.acquire(*entry, remote_path, true);
  if (!slot) co_return job_failure(slot.error());
  // Named before it is awaited: g++ 12 may destroy the temporaries of a co_await twice.
  auto copy = run_on_worker_session(context, session_id, [&](sftp::SftpClient& client) {
    return upload_file_resumable(client, context, transfer_channel(transfer_id), local_path,
                                 remote_path, entry, offset);
  });
  JobResult result = co_await std::move(copy);
  // The slot is given back only after the worker-session run has finished, whatever its result.
  context.engine.scheduler.release(*slot);
  co_return result;
}

}  // namespace ombrel::transfers
