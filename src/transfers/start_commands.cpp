/*
 * Starts transfers that run a worker directly, and pauses and cancels them. Every start goes
 * through start_new_transfer: a new entry is created, filled, claimed through its running flag and
 * passed to start_claimed_transfer with a job built for its id. The upload start requires a
 * regular local file and an offset within its size, and records the source identity; the download
 * start takes its offset unchecked. Pause and cancel only set flags on the entry, cancel also
 * publishes a final report, and both write the journal.
 */
#include "transfers/start_commands.hpp"

#include <cerrno>

#include <sys/stat.h>

#include "base/os_error.hpp"
#include "transfers/file_download.hpp"
#include "transfers/file_upload.hpp"
#include "transfers/source_identity.hpp"
#include "transfers/transfer_runner.hpp"

namespace ombrel::transfers {
namespace {

Result<void> require_session(TransferEngine& engine, const std::string& session_id) {
  if (session_registered(engine, session_id)) return {};
  return unexpected("ssh session not found: " + session_id);
}

}  // namespace

bool session_registered(TransferEngine& engine, const std::string& session_id) {
  // A missing session_registered callback counts as no session, so the start fails instead of
  // calling an empty callback.
  return engine.sessions.session_registered && engine.sessions.session_registered(session_id);
}

TransferSpec new_transfer_spec(TransferDirection direction, TransferKind kind,
                               const std::string& session_id, const std::string& local_path,
                               const std::string& remote_path) {
  TransferSpec spec;
  spec.direction = direction;
  spec.kind = kind;
  spec.session_id = session_id;
  spec.local_path = local_path;
  spec.remote_path = remote_path;
  return spec;
}

StartEnv env_of(AppHandle& app) {
  return StartEnv{transfer_engine(), app.events(), app.runtime().executor()};
}

Result<std::string> start_new_transfer(StartEnv env,
                                       const std::function<void(TransferEntry&)>& fill,
                                       const JobFactory& make_job) {
  auto [id, entry] = env.engine.board.registry.create();
  fill(*entry);
  // The claim is taken after fill; if running was already set, the start fails before any job is
  // made and the created entry stays registered.
  if (entry->running.exchange(true)) return unexpected(std::string("transfer already running"));
  TransferJob job = make_job(id, entry);
  if (auto started =
          start_claimed_transfer(env.engine, env.events, env.executor, id, entry, std::move(job));
      !started) {
    return unexpected(std::move(started).error());
  }
  return id;
}

Result<std::string> sftp_upload_in(StartEnv env, const std::string& session_id,
                                   const std::string& local_path, const std::string& remote_path,
                                   std::optional<std::uint64_t> offset) {
  if (auto present = require_session(env.engine, session_id); !present) {
    return unexpected(std::move(present).error());
  }
  struct stat status {};
  // stat follows links, unlike the lstat in upload_kind_of, so a link to a regular file is
  // accepted here.
  if (::stat(local_path.c_str(), &status) != 0) {
    return unexpected("stat local file " + local_path + " failed: " + os_error_text(errno));
  }
  // A FIFO would hold the worker in its open or read where no cancel reaches it, and a
  // device has no end: neither becomes a transfer that could never be stopped or forgotten.
  if (!S_ISREG(status.st_mode)) {
    return unexpected("upload source " + local_path + " is not a regular file");
  }
  // Example: a 1000-byte file accepts offsets 0 through 1000; 1000 starts at the end, and 1001 is
  // rejected.
  const std::uint64_t start = offset.value_or(0);
  const auto size = static_cast<std::uint64_t>(status.st_size);
  if (start > size) {
    return unexpected("offset " + std::to_string(start) + " larger than local file size " +
                      std::to_string(size));
  }
  TransferSpec spec = new_transfer_spec(TransferDirection::kUpload, TransferKind::kFile, session_id,
                                        local_path, remote_path);
  // The identity comes from the same stat that passed the size check, so its size matches the
  // total stored below.
  spec.source = source_identity_of(status);
  WorkerContext context{env.engine, env.events};
  return start_new_transfer(
      env,
      [&](TransferEntry& entry) {
        entry.spec().set(spec);
        entry.total().store(size);
        entry.transferred().store(start);
      },
      [&](const std::string& id, TransferHandle entry) -> TransferJob {
        // [=] copies id, paths, context and start into the job, because the references the factory
        // receives do not outlive start_new_transfer.
        return [=]() {
          return upload_single_file(context, id, session_id, local_path, remote_path, entry, start);
        };
      });
}

Result<std::string> sftp_download_in(StartEnv env, const std::string& session_id,
                                     const std::string& remote_path, const std::string& local_path,
                                     std::optional<std::uint64_t> offset) {
  if (auto present = require_session(env.engine, session_id); !present) {
    return unexpected(std::move(present).error());
  }
  // The offset is checked against no size and no total is stored; the entry only starts with
  // transferred at the offset.
  const std::uint64_t start = offset.value_or(0);
  TransferSpec spec = new_transfer_spec(TransferDirection::kDownload, TransferKind::kFile,
                                        session_id, local_path, remote_path);
  WorkerContext context{env.engine, env.events};
  return start_new_transfer(
      env,
      [&](TransferEntry& entry) {
        entry.spec().set(spec);
        entry.transferred().store(start);
      },
      [&](const std::string& id, TransferHandle entry) -> TransferJob {
        return [=]() {
          return download_file_resumable(context, id, session_id, remote_path, local_path, start,
                                         entry);
        };
      });
}

Result<void> transfer_pause_in(TransferEngine& engine, const std::string& transfer_id) {
  auto entry = engine.board.registry.lookup(transfer_id);
  if (!entry) return unexpected(std::move(entry).error());
  TransferEntry& found = **entry;
  // A finished entry cannot be paused; the connection wait is cleared before the cancel check, so
  // a cancelling entry loses it too.
  if (found.done().load()) return unexpected(std::string("transfer is already finished"));
  found.waiting_for_connection.store(false);
  if (found.cancelled().load()) return unexpected(std::string("transfer already cancelling"));
  // Pause only sets the flag, which the worker sees at its own flag checks; nothing is published
  // here.
  found.paused().store(true);
  return engine.journal.persist(transfer_id);
}

Result<void> transfer_cancel_in(TransferEngine& engine, EventSink& events,
                                const std::string& transfer_id) {
  // find yields an empty handle for an unknown id, and then only the journal write runs, whose
  // result is the command's result.
  if (TransferHandle entry = engine.board.registry.find(transfer_id)) {
    entry->waiting_for_connection.store(false);
    entry->cancelled().store(true);
    // Cancel clears pause and marks the entry done, so a later pause is refused as already
    // finished.
    entry->paused().store(false);
    entry->done().store(true);
    entry->error().set(std::string("cancelled"));
    // The final report carries the current byte counts with done and the cancel error, on the
    // transfer's own channel.
    TransferProgress report;
    report.transferred = entry->transferred().load();
    report.total = entry->total().load();
    report.done = true;
    report.error = "cancelled";
    report_transfer_progress(engine.board, events, transfer_channel(transfer_id), report);
  }
  return engine.journal.persist(transfer_id);
}

Result<std::string> sftp_upload(AppHandle& app, std::string session_id, std::string local_path,
                                std::string remote_path, std::optional<std::uint64_t> offset) {
  return sftp_upload_in(env_of(app), session_id, local_path, remote_path, offset);
}

Result<std::string> sftp_download(AppHandle& app, std::string session_id, std::string remote_path,
                                  std::string local_path, std::optional<std::uint64_t> offset,
                                  sftp::RawPathArgument raw_remote_path) {
  auto addressed = sftp::addressed_remote_path(std::move(remote_path), raw_remote_path);
  if (!addressed) return unexpected(std::move(addressed).error());
  return sftp_download_in(env_of(app), session_id, *addressed, local_path, offset);
}

Result<void> transfer_pause(std::string transfer_id) {
  return transfer_pause_in(transfer_engine(), transfer_id);
}

Result<void> transfer_cancel(AppHandle& app, std::string transfer_id) {
  return transfer_cancel_in(transfer_engine(), app.events(), transfer_id);
}

}  // namespace ombrel::transfers
