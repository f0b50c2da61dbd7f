/*
 * Implements the commands that work from a transfer's recorded spec. Start checks the session,
 * settles the kind, records spec and presentation on a new entry and hands spec_job to the runner.
 * Retry waits for a stopping worker, moves the spec to the host's current file session and
 * restarts. Forget claims the entry for good before removing it, and describe replaces the
 * presentation while keeping priority and options the caller left unset.
 */
#include "transfers/spec_commands.hpp"

#include <cerrno>
#include <utility>

#include <sys/stat.h>

#include "base/os_error.hpp"
#include "transfers/spec_job.hpp"
#include "transfers/transfer_restart.hpp"

namespace ombrel::transfers {
namespace {

// An upload's kind from what the local path is, links not followed.
Result<TransferKind> upload_kind_of(const std::string& local_path) {
  // lstat reports a symlink as a link, which is neither a directory nor a regular file, so a link
  // source is refused.
  struct stat status {};
  if (::lstat(local_path.c_str(), &status) != 0) {
    return unexpected("stat " + local_path + ": " + os_error_text(errno));
  }
  if (S_ISDIR(status.st_mode)) return TransferKind::kDir;
  if (S_ISREG(status.st_mode)) return TransferKind::kFile;
  return unexpected(std::string("unsupported upload source type"));
}

bool has_folder_spec(const TransferEntry& entry) {
  return entry.spec().with([](const std::optional<TransferSpec>& spec) {
    return spec && spec->kind == TransferKind::kDir;
  });
}

}  // namespace

void move_task_id_to_conflict_group(Presentation& presentation) {
  // std::exchange moves the old task id, possibly empty, into conflict_group and leaves task_id
  // empty.
  presentation.conflict_group = std::exchange(presentation.task_id, std::nullopt);
}

Result<std::string> transfer_start_in(StartEnv env, const std::string& session_id,
                                      TransferDirection direction, std::optional<TransferKind> kind,
                                      const std::string& local_path, const std::string& remote_path,
                                      Presentation presentation) {
  if (!session_registered(env.engine, session_id)) {
    return unexpected(std::string("ssh session not found"));
  }
  if (!kind) {
    if (direction == TransferDirection::kDownload) {
      kind = TransferKind::kFile;
    } else {
      auto examined = upload_kind_of(local_path);
      if (!examined) return unexpected(std::move(examined).error());
      kind = *examined;
    }
  }
  const TransferSpec spec =
      new_transfer_spec(direction, *kind, session_id, local_path, remote_path);
  if (*kind == TransferKind::kDir) move_task_id_to_conflict_group(presentation);
  // The lambdas capture by reference; start_new_transfer calls both before it returns, and
  // spec_job copies spec and context into its job.
  WorkerContext context{env.engine, env.events};
  return start_new_transfer(
      env,
      [&](TransferEntry& entry) {
        entry.spec().set(spec);
        entry.presentation.set(presentation);
        // managed makes run_transfer_spec_job prepare a single file before copying; the direct
        // upload and download starts do not set it.
        entry.managed.store(true);
      },
      [&](const std::string& id, TransferHandle entry) {
        return spec_job(context, spec, id, std::move(entry));
      });
}

Result<void> transfer_resume_in(StartEnv env, const std::string& transfer_id) {
  return restart_recorded_transfer(env, transfer_id);
}

asio::awaitable<Result<void>> transfer_retry_in(StartEnv env, std::string transfer_id) {
  auto found = env.engine.board.registry.lookup(transfer_id);
  if (!found) co_return unexpected(std::move(found).error());
  TransferHandle entry = std::move(*found);
  // Only a paused or cancelled entry waits for its worker: at most kRetryStopPolls polls of
  // kRetryStopPoll, 100 x 50 ms, about 5 seconds. A running entry that is neither paused nor
  // cancelled fails at once below.
  if (entry->paused().load() || entry->cancelled().load()) {
    for (int poll = 0; poll < kRetryStopPolls && entry->running.load(); ++poll) {
      co_await env.engine.clock->sleep_for(kRetryStopPoll);
    }
  }
  if (entry->running.load()) co_return unexpected(std::string("transfer worker has not stopped"));
  // The presentation's host comes first; otherwise the host is looked up from the recorded
  // session, when the engine offers that lookup.
  std::optional<std::string> host_id = entry->presentation.get().host_id;
  std::optional<std::string> recorded_session =
      entry->spec().with([](const std::optional<TransferSpec>& spec) {
        return spec ? std::optional<std::string>(spec->session_id) : std::nullopt;
      });
  if (!recorded_session) co_return unexpected(std::string("transfer has no spec"));
  if (!host_id && env.engine.sessions.host_of_session) {
    if (auto host = env.engine.sessions.host_of_session(*recorded_session)) host_id = host->id;
  }
  // Without a host or without wait_file_session, the spec keeps its recorded session id.
  if (host_id && env.engine.sessions.wait_file_session) {
    auto session = co_await env.engine.sessions.wait_file_session(*host_id);
    if (!session) co_return unexpected(std::move(session).error());
    entry->spec().with([&](std::optional<TransferSpec>& spec) {
      if (spec) spec->session_id = *session;
    });
  }
  if (auto restarted = restart_recorded_transfer(env, transfer_id); !restarted) {
    co_return restarted;
  }
  // Published only after a successful restart; a failed restart returns its error with nothing
  // published.
  publish_transfer_change(env.engine.board, env.events, transfer_id, *entry);
  co_return Result<void>{};
}

Result<void> transfer_forget_in(TransferEngine& engine, EventSink& events,
                                const std::string& transfer_id) {
  auto found = engine.board.registry.lookup(transfer_id);
  if (!found) return unexpected(std::move(found).error());
  // The claim is kept: nothing may start the entry while it leaves, nor after.
  if ((*found)->running.exchange(true)) {
    return unexpected(std::string("cannot remove a running transfer"));
  }
  remove_published_transfer(engine.board, events, transfer_id);
  // The removal is published before the journal write, and a failed write is returned without
  // undoing it.
  return engine.journal.persist(transfer_id);
}

Result<void> transfer_describe_in(TransferEngine& engine, EventSink& events,
                                  const std::string& transfer_id, Presentation presentation) {
  auto found = engine.board.registry.lookup(transfer_id);
  if (!found) return unexpected(std::move(found).error());
  TransferEntry& entry = **found;
  // The regrouping follows the stored spec's kind, so describe gives a folder's presentation the
  // same shape that start gave it.
  if (has_folder_spec(entry)) move_task_id_to_conflict_group(presentation);
  entry.presentation.with([&](Presentation& current) {
    // Only priority and options fall back to the current values; every other field comes from the
    // caller, unset ones included, so an absent host_id clears the stored one.
    if (!presentation.priority) presentation.priority = current.priority;
    if (!presentation.options) presentation.options = current.options;
    current = std::move(presentation);
  });
  publish_transfer_change(engine.board, events, transfer_id, entry);
  return engine.journal.persist(transfer_id);
}

Result<std::string> transfer_start(AppHandle& app, std::string session_id,
                                   TransferDirection direction, std::optional<TransferKindArg> kind,
                                   std::string local_path, std::string remote_path,
                                   Presentation presentation,
                                   sftp::RawPathArgument raw_remote_path) {
  // The raw bytes, when given, replace the text path before anything else runs, and a bad argument
  // fails the command.
  auto addressed = sftp::addressed_remote_path(std::move(remote_path), raw_remote_path);
  if (!addressed) return unexpected(std::move(addressed).error());
  std::optional<TransferKind> chosen;
  // Any value other than "dir" maps to a file.
  if (kind) chosen = kind->value() == "dir" ? TransferKind::kDir : TransferKind::kFile;
  return transfer_start_in(env_of(app), session_id, direction, chosen, local_path, *addressed,
                           std::move(presentation));
}

Result<void> transfer_resume(AppHandle& app, std::string transfer_id) {
  return transfer_resume_in(env_of(app), transfer_id);
}

asio::awaitable<Result<void>> transfer_retry(AppHandle& app, std::string transfer_id) {
  // Named before it is awaited: g++ 12 may destroy the temporaries of a co_await twice.
  auto retry = transfer_retry_in(env_of(app), std::move(transfer_id));
  co_return co_await std::move(retry);
}

Result<void> transfer_forget(AppHandle& app, std::string transfer_id) {
  return transfer_forget_in(transfer_engine(), app.events(), transfer_id);
}

Result<void> transfer_describe(AppHandle& app, std::string transfer_id, Presentation presentation) {
  return transfer_describe_in(transfer_engine(), app.events(), transfer_id,
                              std::move(presentation));
}

}  // namespace ombrel::transfers
