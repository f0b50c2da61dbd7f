/*
 * Downloads one remote file into a local partial and then puts it in place. The order is fixed:
 * sync guard; LSTAT to refuse links and non-regular files; refusal of a folder target; STAT for
 * the identity the copy is checked against; resume offset; remote open; journal write; partial
 * preparation, which trims or discards resumed bytes; a copy loop that watches cancel, pause,
 * pacing and the announced size; then a size check, fsync, unchanged-source check, a second guard,
 * commit and metadata. `download_file_resumable` wraps this in a scheduler slot and a worker
 * session.
 */
#include "transfers/file_download.hpp"

#include <algorithm>

#include <sys/stat.h>

#include "sftp/remote_file_io.hpp"
#include "sftp/sftp_requests.hpp"
#include "transfers/announced_size.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/local_partial.hpp"
#include "transfers/partial_names.hpp"
#include "transfers/partial_writer.hpp"
#include "transfers/resume_check.hpp"
#include "transfers/source_identity.hpp"
#include "transfers/target_commit.hpp"
#include "transfers/transfer_metadata.hpp"
#include "transfers/worker_session.hpp"

namespace ombrel::transfers {
namespace {

// Two optional fields match when both are absent, or both present and equal; a value without its
// flag is ignored, so has_a false with a = 5 and has_b false with b = 9 gives true.
template <class T>
bool same_optional(bool has_a, T a, bool has_b, T b) {
  return has_a == has_b && (!has_a || a == b);
}

// A missing size becomes 0; the time is set only when the server sent it.
SourceIdentity remote_identity(const sftp::Attributes& attributes) {
  SourceIdentity identity;
  identity.size = attributes.has(sftp::kAttrSize) ? attributes.size : 0;
  if (attributes.has(sftp::kAttrAcModTime)) identity.mtime = attributes.mtime;
  return identity;
}

// The opened partial, which the caller takes over, and the offset it is positioned at.
struct OpenedPartial {
  UniqueFd fd;
  std::uint64_t offset = 0;
};

// The partial ready for the copy at the returned offset: a resume keeps it only when it
// passes the resume check against the remote file.
asio::awaitable<Expected<OpenedPartial, AppError>> prepare_partial(
    sftp::SftpClient& client, const std::string& handle, const std::string& remote_path,
    const std::string& local_path, const std::string& partial, TransferEntry& entry,
    std::uint64_t offset) {
  using Answer = Expected<OpenedPartial, AppError>;
  auto failed = [](std::string text) -> Answer { return unexpected(parse_app_error(text)); };
  // The partial's real size limits the resume. Asking for 1000 when the partial holds 600 gives
  // 600; when it holds 1500, the offset stays 1000 and the partial is cut to 1000.
  if (offset > 0) {
    const std::uint64_t held =
        co_await on_blocking_pool([&] { return local_size_or_zero(partial); });
    offset = std::min(offset, held);
    // Progress shows the offset after trimming, not the one asked for.
    entry.transferred().store(offset);
    if (held > offset) {
      auto cut = co_await on_blocking_pool([&] { return cut_local_path(partial, offset); });
      if (!cut) co_return failed(cut.error());
    }
  }
  // Reached when no resume was asked for or the partial held nothing. Truncating to 0 drops any
  // bytes already in the opened partial.
  if (offset == 0) {
    auto created = co_await on_blocking_pool([&] { return create_local_partial(partial); });
    if (!created)
      co_return failed("create local partial " + partial + " failed: " + created.error());
    if (auto cut = cut_local_file(created->get(), 0); !cut) {
      co_return failed("truncate local partial " + partial + " failed: " + cut.error());
    }
    co_return OpenedPartial{std::move(*created), 0};
  }
  auto opened = co_await on_blocking_pool([&] { return open_local_partial_for_append(partial); });
  if (!opened) {
    co_return failed("open local partial " + partial + " for append failed: " + opened.error());
  }
  const int fd = opened->get();
  // Compares the bytes already held against the remote file. The error's `remote` flag tells which
  // side failed to read.
  auto same = co_await resume_ranges_match(client, handle, fd, offset);
  if (!same && same.error().remote) {
    co_return failed("read remote file " + remote_path + " failed: " + same.error().text);
  }
  if (!same) co_return failed("read local file " + local_path + " failed: " + same.error().text);
  // On a match, the partial is cut to the offset and the fd is placed there for appending.
  if (*same) {
    if (auto cut = cut_local_file(fd, offset); !cut) {
      co_return failed("truncate local partial to " + std::to_string(offset) +
                       " failed: " + cut.error());
    }
    if (auto moved = seek_local(fd, offset); !moved) {
      co_return failed("seek local partial to " + std::to_string(offset) +
                       " failed: " + moved.error());
    }
    co_return OpenedPartial{std::move(*opened), offset};
  }
  // On a mismatch, the held bytes are thrown away and the copy starts over from 0 on the same fd.
  entry.transferred().store(0);
  if (auto cut = cut_local_file(fd, 0); !cut) {
    co_return failed("truncate local partial " + partial + " failed: " + cut.error());
  }
  co_return OpenedPartial{std::move(*opened), 0};
}

}  // namespace

std::string not_regular_source_text(const sftp::Attributes& attributes) {
  return "download source must be a regular file (" +
         std::string(sftp::file_type_name(attributes)) + ")";
}

Result<void> source_unchanged_since(const std::string& remote_path, const sftp::Attributes& start,
                                    Result<sftp::Attributes> now) {
  // A failed stat is returned as that failure, not as a change.
  if (!now) return unexpected(sftp::failure_at(remote_path, now.error()));
  const bool regular = now->is_type(sftp::kTypeRegular);
  const bool same_size =
      same_optional(start.has(sftp::kAttrSize), start.size, now->has(sftp::kAttrSize), now->size);
  const bool same_mtime = same_optional(start.has(sftp::kAttrAcModTime), start.mtime,
                                        now->has(sftp::kAttrAcModTime), now->mtime);
  // A type change, or a size or time that appears, vanishes or differs, counts as a change.
  if (!regular || !same_size || !same_mtime) {
    return unexpected("download source changed while transferring: " + remote_path +
                      "; partial kept, target untouched");
  }
  return {};
}

asio::awaitable<Result<void>> source_changed_check(sftp::SftpClient& client,
                                                   std::string remote_path,
                                                   sftp::Attributes start) {
  co_return source_unchanged_since(remote_path, start,
                                   co_await sftp::remote_lstat(client, remote_path));
}

asio::awaitable<JobResult> download_file_on_session(sftp::SftpClient& client, WorkerContext context,
                                                    std::string channel, std::string remote_path,
                                                    std::string local_path, std::uint64_t offset,
                                                    TransferHandle entry) {
  // The guard is checked before any remote request, and its error is returned as it is.
  if (auto guarded = co_await context.engine.sync_guard->check_sync_guard(*entry, client);
      !guarded) {
    co_return unexpected(guarded.error());
  }
  auto link = co_await sftp::remote_lstat(client, remote_path);
  if (!link) co_return job_failure(sftp::failure_at(remote_path, link.error()));
  if (link->is_type(sftp::kTypeSymlink)) {
    co_return job_failure("single-file transfers do not follow symbolic links");
  }
  // Checked before the OPEN: a server blocks on opening a FIFO until someone writes to it.
  if (!link->is_type(sftp::kTypeRegular)) co_return job_failure(not_regular_source_text(*link));
  // Refused before any byte moves; the commit refuses again a folder that appears meanwhile.
  if (struct stat target{}; ::lstat(local_path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    co_return job_failure(folder_target_refusal(local_path));
  }
  // These attributes are the start identity: they set the resume offset, the size bound and the
  // final unchanged check.
  auto start = co_await sftp::remote_stat(client, remote_path);
  if (!start)
    co_return job_failure("stat remote file " + remote_path + " failed: " + start.error());
  if (!start->is_type(sftp::kTypeRegular)) {
    co_return job_failure(not_regular_source_text(*start));
  }
  const SourceIdentity identity = remote_identity(*start);
  // The offset may come back different from the one asked for; when it ends at 0, progress is
  // cleared too.
  offset = resume_offset_for_source(*entry, identity, offset);
  if (offset == 0) entry->transferred().store(0);
  const std::uint64_t size = identity.size;
  // Refused only when the size is known and nonzero: a size of 100 with an offset of 150 fails,
  // while a size of 0 lets any offset through.
  if (size != 0 && offset > size) {
    co_return job_failure("offset " + std::to_string(offset) + " larger than remote file size " +
                          std::to_string(size));
  }
  entry->total().store(size);
  auto handle = co_await sftp::open_remote_file(client, remote_path, sftp::kOpenRead);
  if (!handle)
    co_return job_failure("open remote file " + remote_path + " failed: " + handle.error());
  // The reader is told a size only when the server sent one.
  const std::optional<std::uint64_t> expected_size =
      start->has(sftp::kAttrSize) ? std::optional<std::uint64_t>(size) : std::nullopt;
  sftp::RemoteFileReader reader(client.shared_from_this(), *handle, 0, expected_size);
  // The journal is written before the partial is created or trimmed.
  if (auto written = context.engine.journal.persist_before_start(transfer_id_of_channel(channel));
      !written) {
    co_return job_failure(written.error());
  }

  const std::string partial = partial_file_name(*entry, local_path);
  auto prepared =
      co_await prepare_partial(client, *handle, remote_path, local_path, partial, *entry, offset);
  if (!prepared) co_return unexpected(prepared.error());
  PartialWriter local(std::move(prepared->fd));
  std::uint64_t position = prepared->offset;
  // The reader starts where the prepared partial ends, which can be below the offset that was
  // asked for.
  reader.seek(position);

  ProgressThrottle progress(context, channel);
  // A size of 0 bounds nothing: servers report it for files whose size they cannot tell.
  const std::optional<std::uint64_t> bound =
      size != 0 ? std::optional<std::uint64_t>(size) : std::nullopt;
  // `position` counts the bytes copied; the partial holds them all once every kept chunk is
  // written, which happens before the copy stops for any reason but a cancel.
  const auto write_out = [&]() -> asio::awaitable<Result<void>> {
    Result<void> stored = co_await local.flush();
    if (!stored) co_return unexpected("write local file failed: " + stored.error());
    co_return Result<void>{};
  };
  for (;;) {
    // A cancel deletes the partial without flushing, so nothing is left to resume.
    if (entry->cancelled().load()) {
      remove_local_quietly(partial);
      co_return job_failure("cancelled");
    }
    // A pause flushes buffered bytes first, so the partial holds every copied byte when resumed.
    if (entry->paused().load()) {
      if (auto stored = co_await write_out(); !stored) co_return job_failure(stored.error());
      progress.paused(position, size);
      co_return job_failure("paused");
    }
    auto chunk = co_await reader.read(kCopyChunk);
    if (!chunk) {
      // The flush is best effort here: the read error is reported whether or not it succeeds.
      static_cast<void>(co_await write_out());
      co_return job_failure("remote read failed: " + sftp::failure_at(remote_path, chunk.error()));
    }
    // An empty read is the end of the file.
    if (chunk->empty()) break;
    // More bytes than the STAT announced end the copy: the remote is closed, the partial flushed,
    // and the overrun described.
    if (passes_announced_size(bound, position, chunk->size())) {
      static_cast<void>(co_await reader.close());
      if (auto stored = co_await write_out(); !stored) co_return job_failure(stored.error());
      const std::string past =
          co_await read_past_announced_size(client, remote_path, *start, partial);
      co_return job_failure(past);
    }
    // Pacing can fail on a cancel, which deletes the partial, or on another stop, which keeps it
    // flushed.
    if (auto paced = co_await context.engine.scheduler.pace(*entry, chunk->size()); !paced) {
      static_cast<void>(co_await reader.close());
      if (error_is(parse_app_error(paced.error()), "cancelled")) {
        remove_local_quietly(partial);
      } else {
        static_cast<void>(co_await write_out());
      }
      co_return job_failure(paced.error());
    }
    const std::uint64_t count = chunk->size();
    // `position` grows only after the writer has taken the chunk, so it never counts bytes the
    // writer refused.
    if (auto kept = co_await local.add(std::move(*chunk)); !kept) {
      co_return job_failure("write local file failed: " + kept.error());
    }
    position += count;
    entry->transferred().store(position);
    progress.bytes_moved(position, size);
  }
  // The last buffered bytes are written before the remote handle is closed.
  if (auto stored = co_await write_out(); !stored) co_return job_failure(stored.error());
  if (auto closed = co_await reader.close(); !closed) {
    co_return job_failure("close remote file " + remote_path + " failed: " + closed.error());
  }
  // With an unknown size of 0, the length of the partial is not checked.
  if (size != 0) {
    auto status = local_fstat(local.fd());
    if (!status)
      co_return job_failure("stat local partial " + partial + " failed: " + status.error());
    if (static_cast<std::uint64_t>(status->st_size) != size) {
      co_return job_failure("local partial " + partial + " holds " +
                            std::to_string(status->st_size) + " bytes, expected " +
                            std::to_string(size) + ": partial kept, target untouched");
    }
  }
  // The data is synced to disk before the partial can replace the target.
  if (auto synced = co_await on_blocking_pool([&] { return sync_local_file(local.fd()); });
      !synced) {
    co_return job_failure(synced.error());
  }
  // The remote file is stat'ed again and compared with the start, so a file changed during the
  // copy leaves the target untouched.
  if (auto same = co_await source_changed_check(client, remote_path, *start); !same) {
    co_return job_failure(same.error());
  }
  // The guard is checked again just before the target is replaced.
  if (auto guarded = co_await context.engine.sync_guard->check_sync_guard(*entry, client);
      !guarded) {
    co_return unexpected(guarded.error());
  }
  if (auto committed = co_await finalize_transfer_target(partial, local_path); !committed) {
    co_return job_failure(committed.error());
  }
  // Metadata goes onto the committed target, not the partial.
  if (auto kept = co_await preserve_local_metadata(client, remote_path, local_path, *entry);
      !kept) {
    co_return job_failure(kept.error());
  }
  co_return JobResult{};
}

asio::awaitable<JobResult> download_file_resumable(WorkerContext context, std::string transfer_id,
                                                   std::string session_id, std::string remote_path,
                                                   std::string local_path, std::uint64_t offset,
                                                   TransferHandle entry) {
  // A failed slot request ends the job before any session is used.
  auto slot = co_await context.engine.scheduler.acquire(*entry, local_path, false);
  if (!slot) co_return job_failure(slot.error());
  // Named before it is awaited: g++ 12 may destroy the temporaries of a co_await twice.
  auto copy = run_on_worker_session(context, session_id, [&](sftp::SftpClient& client) {
    return download_file_on_session(client, context, transfer_channel(transfer_id), remote_path,
                                    local_path, offset, entry);
  });
  // The session's result is kept so the slot can be released before it is returned.
  JobResult result = co_await std::move(copy);
  context.engine.scheduler.release(*slot);
  co_return result;
}

}  // namespace ombrel::transfers
