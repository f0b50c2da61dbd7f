/*
 * Uploads a local folder tree as one transfer. After a scan on the blocking pool, a first SFTP
 * phase creates the remote folders and finds files already on the server. If there are any, the
 * worker closes that session and waits for the user's answer. A second phase then picks each
 * file's remote target and records it as an upload baseline keyed by local path. Files not yet
 * committed or skipped go to internal child file transfers run by a child pool; their progress and
 * the parent's stop flags are exchanged on every step. Folder metadata is copied last when the
 * options ask for it.
 */
#include "transfers/directory_upload.hpp"

#include <map>
#include <set>

#include "base/uuid.hpp"
#include "sftp/sftp_requests.hpp"
#include "sftp/sftp_session.hpp"
#include "transfers/child_pool.hpp"
#include "transfers/file_baselines.hpp"
#include "transfers/file_upload.hpp"
#include "transfers/folder_policy.hpp"
#include "transfers/folder_report.hpp"
#include "transfers/free_names.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/remote_stat_batch.hpp"
#include "transfers/session_lanes.hpp"
#include "transfers/source_identity.hpp"
#include "transfers/transfer_metadata.hpp"
#include "transfers/upload_scan.hpp"

namespace ombrel::transfers {
namespace {

using Failure = Expected<void, AppError>;

// The flag text becomes an AppError that callers return directly as their failure.
std::optional<AppError> stopped(const TransferEntry& entry) {
  if (auto stop = check_transfer_flags(entry)) return parse_app_error(*stop);
  return std::nullopt;
}

void add_detail(TransferEntry& entry, PathResult result) {
  entry.details.with(
      [&](std::vector<PathResult>& details) { details.push_back(std::move(result)); });
}

// A scheduler slot and an SFTP session for one phase; the slot goes back after the session
// is closed.
struct PhaseSession {
  // Holds at most one slot and one session. open must succeed before client() is used, and close
  // must follow a successful open, because nothing else gives the slot back.
  PhaseSession(WorkerContext phase_context, TransferEntry& phase_entry)
      : context(std::move(phase_context)), entry(phase_entry) {}

  WorkerContext context;
  TransferEntry& entry;
  std::optional<TransferSlot> slot;
  std::optional<sftp::SftpSession> session;

  asio::awaitable<Failure> open(const std::string& key_path, const std::string& session_id) {
    auto taken = co_await context.engine.scheduler.acquire(entry, key_path, true);
    if (!taken) co_return unexpected(parse_app_error(taken.error()));
    // The slot is stored before the session opens, so give_back can release it if opening fails.
    slot = *taken;
    auto opened = co_await sftp::open_sftp_session(session_id);
    if (!opened) {
      give_back();
      co_return unexpected(std::move(opened).error());
    }
    session.emplace(std::move(*opened));
    co_return Failure{};
  }
  sftp::SftpClient& client() { return session->client(); }
  Result<void> close() {
    // Closes the session if one is open, then releases the slot. give_back resets the slot, so a
    // second close or give_back releases nothing.
    Result<void> closed = session ? session->close() : Result<void>{};
    session.reset();
    give_back();
    return closed;
  }
  void give_back() {
    if (slot) context.engine.scheduler.release(*slot);
    slot.reset();
  }
};

struct UploadRun {
  WorkerContext context;
  TransferSpec spec;
  std::string channel;
  TransferHandle entry;
  UploadScan scan;

  // Every report carries the scanned file count as the folder's total.
  void report(std::uint64_t completed, std::string current, std::string stage,
              std::optional<std::vector<ConflictCandidate>> candidates = {}) const {
    report_folder_progress(context, channel, *entry, scan.files.size(), completed,
                           std::move(current), std::move(stage), std::move(candidates));
  }
};

// Every remote folder exists afterwards; the files without a baseline that are already on
// the server come back as candidates.
asio::awaitable<Expected<std::vector<ConflictCandidate>, AppError>> prepare_remote(
    UploadRun& run, sftp::SftpClient& client) {
  using Answer = Expected<std::vector<ConflictCandidate>, AppError>;
  for (const std::string& folder : run.scan.remote_folders) {
    if (auto stop = stopped(*run.entry)) co_return unexpected(*stop);
    auto made = co_await sftp::remote_mkdir(client, folder);
    if (made) continue;
    // mkdir also fails on an existing folder, so a failure is accepted when a stat shows a
    // directory there. A failed stat reports its own error, and anything else at that path reports
    // the mkdir error.
    auto existing = co_await stat_remote_optional(client, folder);
    if (!existing) co_return unexpected(parse_app_error(existing.error()));
    const auto& found = *existing;
    const bool is_folder = found && found->is_type(sftp::kTypeDirectory);
    if (!is_folder) co_return unexpected(parse_app_error("mkdir " + folder + ": " + made.error()));
  }
  if (auto stop = stopped(*run.entry)) co_return unexpected(*stop);
  // Only files without a baseline for their local path are checked, so a restart does not ask
  // again about files it already planned.
  std::vector<const UploadFileRecord*> unplanned;
  run.entry->upload.with([&](const UploadBaselines& baselines) {
    for (const UploadFileRecord& file : run.scan.files) {
      if (!baselines.contains(file.local_path)) unplanned.push_back(&file);
    }
  });
  std::vector<std::string> paths;
  paths.reserve(unplanned.size());
  for (const UploadFileRecord* file : unplanned) paths.push_back(file->remote_path);
  // One batched stat covers all unplanned paths; the answers line up by index with `unplanned`.
  auto answers = co_await stat_remote_many(client, std::move(paths));
  if (auto stop = stopped(*run.entry)) co_return unexpected(*stop);
  std::vector<ConflictCandidate> candidates;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    // Any stat error fails the phase; a remote file that does not exist is no conflict.
    if (!answers[i]) co_return unexpected(parse_app_error(answers[i].error()));
    const auto& existing = *answers[i];
    if (!existing) continue;
    const UploadFileRecord& file = *unplanned[i];
    // The remote size is reported as 0 when the server's attributes carry no size.
    candidates.push_back({file.remote_path, file.local_path, file.source.size,
                          existing->has(sftp::kAttrSize) ? existing->size : 0});
  }
  co_return Answer(std::move(candidates));
}

asio::awaitable<Failure> plan_targets(UploadRun& run, sftp::SftpClient& client,
                                      const ConflictDecisions& decisions) {
  TransferEntry& entry = *run.entry;
  // Every scanned destination and every target already in the baselines is reserved. A renamed
  // file therefore never takes a name another file of this tree uploads to, or one an earlier run
  // chose.
  std::set<std::string> reserved;
  for (const UploadFileRecord& file : run.scan.files) reserved.insert(file.remote_path);
  entry.upload.with([&](const UploadBaselines& baselines) {
    for (const auto& [local, baseline] : baselines) reserved.insert(baseline.target);
  });
  for (const UploadFileRecord& file : run.scan.files) {
    if (auto stop = stopped(entry)) co_return unexpected(*stop);
    std::optional<UploadBaseline> known = baseline_of(entry, file.local_path);
    // A file without a baseline gets its target from its decision: rename asks for a free remote
    // name, skip records it as skipped, and no decision or another action keeps the remote path
    // itself.
    if (!known) {
      auto decision = decisions.find(file.remote_path);
      std::string target = file.remote_path;
      bool skipped = false;
      if (decision != decisions.end()) {
        if (decision->second.action == DownloadConflict::Action::kRename) {
          auto free = co_await free_remote_name(client, file.remote_path, reserved);
          if (!free) co_return unexpected(parse_app_error(free.error()));
          target = *free;
        }
        skipped = decision->second.action == DownloadConflict::Action::kSkip;
      }
      set_baseline(entry, file.local_path, UploadBaseline{file.source, target, false, skipped, 0});
    } else if (!source_unchanged(known->source, file.source)) {
      set_baseline(entry, file.local_path,
                   UploadBaseline{file.source, known->target, false, known->skipped, 0});
    }
  }
  co_return Failure{};
}

// One internal child transfer per file still to upload, run four at a time; the parent's
// counters and flags reach the children every step.
struct ChildRun {
  // `last_seen` is handed by reference to fold_child_progress on every step and once more when the
  // child finishes.
  TransferHandle child;
  std::uint64_t last_seen = 0;
};

// Lets the start hook return a failed child, without creating an entry, when the parent has
// already stopped.
asio::awaitable<JobResult> stopped_child(AppError error) { co_return unexpected(std::move(error)); }

asio::awaitable<std::vector<std::string>> upload_files(UploadRun& run,
                                                       const std::vector<std::size_t>& work,
                                                       std::uint64_t& completed) {
  TransferEntry& parent = *run.entry;
  WorkerContext child_context = run.context;
  // The children share one journal-persist handle for the parent's transfer id, taken from the
  // channel, and one set of session lanes.
  child_context.journal_written =
      run.context.engine.journal.persist_before_start(transfer_id_of_channel(run.channel));
  child_context.lanes = std::make_shared<SessionLanes>(run.spec.session_id);
  // Owner and presentation are read once and copied to every child.
  const std::string owner = parent.owner.get();
  const Presentation presentation = parent.presentation.get();
  std::map<std::size_t, ChildRun> running;
  std::vector<std::string> errors;

  auto step = [&](std::size_t index, ChildRun& state) {
    fold_child_progress(parent, *state.child, state.last_seen,
                        run.scan.files[work[index]].local_path);
  };
  ChildPoolHooks hooks;
  hooks.start = [&](std::size_t index) -> asio::awaitable<JobResult> {
    if (auto stop = stopped(parent)) return stopped_child(*stop);
    const UploadFileRecord& file = run.scan.files[work[index]];
    // Every file in `work` had a baseline when the work list was built; the child uploads to that
    // target.
    const UploadBaseline baseline = baseline_of(parent, file.local_path).value_or(UploadBaseline{});
    TransferHandle child = new_transfer_entry();
    child->owner.set(owner);
    child->presentation.set(presentation);
    TransferSpec spec;
    spec.direction = TransferDirection::kUpload;
    spec.kind = TransferKind::kFile;
    spec.session_id = run.spec.session_id;
    spec.local_path = file.local_path;
    spec.remote_path = baseline.target;
    spec.source = baseline.source;
    child->spec().set(spec);
    child->total().store(file.source.size);
    // The child starts at the recorded offset, with its transferred counter preset to that offset.
    child->transferred().store(baseline.offset);
    // Registered before the upload starts, so step and finished can find the child by pool index.
    running[index] = ChildRun{child, 0};
    // Each child gets a fresh internal id made of kInternalIdPrefix and a UUID.
    return upload_single_file(child_context, std::string(kInternalIdPrefix) + uuid_v4(),
                              run.spec.session_id, file.local_path, baseline.target, child,
                              baseline.offset);
  };
  hooks.step_every = kChildStep;
  // Every kChildStep, each running child's progress is folded into the parent and the parent's
  // cancel and pause flags are copied down; this is how a stop reaches children in the middle of a
  // file.
  hooks.step = [&] {
    for (auto& [index, state] : running) {
      step(index, state);
      state.child->cancelled().store(parent.cancelled().load());
      state.child->paused().store(parent.paused().load());
    }
  };
  // When nothing has finished for kProgressInterval, a progress report is sent anyway.
  hooks.quiet_after = kProgressInterval;
  hooks.quiet = [&] { run.report(completed, "", "transferring"); };
  hooks.finished = [&](std::size_t index, JobResult result) {
    const UploadFileRecord& file = run.scan.files[work[index]];
    auto found = running.find(index);
    // A child refused by stopped_child never entered `running`, so it gets no fold, copy end or
    // detail line.
    if (found != running.end()) {
      ChildRun& state = found->second;
      // A final fold takes in progress made since the last step, before the copy end is recorded
      // with the child's transferred count.
      step(index, state);
      record_copy_end(parent, file.local_path, state.child->transferred().load(),
                      result.has_value());
      running.erase(found);
      if (!result) {
        const std::string target =
            baseline_of(parent, file.local_path).value_or(UploadBaseline{}).target;
        // A pause marks the path skipped, a cancellation marks it cancelled, and any other error
        // marks it failed.
        const char* outcome = error_is(result.error(), "paused")      ? "skipped"
                              : error_is(result.error(), "cancelled") ? "cancelled"
                                                                      : "failed";
        add_detail(parent, {file.local_path, target, outcome, format_app_error(result.error())});
      }
    }
    if (result) {
      ++completed;
      run.report(completed, file.local_path, "transferring");
    } else if (!error_is(result.error(), "paused") && !error_is(result.error(), "cancelled")) {
      errors.push_back(format_app_error(result.error()));
    }
  };
  co_await run_child_pool(work.size(), kChildUploadsAtOnce, std::move(hooks));
  co_return errors;
}

// Folder times and modes after every file, deepest folders first.
asio::awaitable<Failure> copy_folder_metadata(UploadRun& run, std::vector<std::string>& errors) {
  PhaseSession phase{run.context, *run.entry};
  if (auto opened = co_await phase.open("metadata:" + run.spec.remote_path, run.spec.session_id);
      !opened) {
    co_return opened;
  }
  std::string remote_root = run.spec.remote_path;
  while (!remote_root.empty() && remote_root.back() == '/') remote_root.pop_back();
  Failure walk;
  for (auto it = run.scan.remote_folders.rbegin(); it != run.scan.remote_folders.rend(); ++it) {
    if (auto stop = stopped(*run.entry)) {
      walk = unexpected(*stop);
      break;
    }
    std::string rest = it->substr(std::min(remote_root.size(), it->size()));
    while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
    const std::string local =
        rest.empty() ? run.spec.local_path : join_local(run.spec.local_path, rest);
    auto kept = co_await preserve_remote_metadata(local, *it, phase.client(), *run.entry);
    // A folder that fails is recorded and the walk goes on; only a stop ends it early.
    if (!kept) {
      const std::string text = format_app_error(parse_app_error(kept.error()));
      add_detail(*run.entry, {local, *it, "failed", text});
      errors.push_back(text);
    }
  }
  // The phase is closed on every way out of the loop. A stop then takes precedence over a close
  // failure, which takes precedence over the folder errors; the caller passes `errors` empty, so
  // it holds only this walk's failures.
  Result<void> closed = phase.close();
  if (!walk) co_return walk;
  if (!closed) co_return unexpected(parse_app_error("sftp.close_subsystem_failed: " + closed.error()));
  if (!errors.empty()) co_return unexpected(parse_app_error(join_error_texts(errors)));
  co_return Failure{};
}

}  // namespace

asio::awaitable<JobResult> upload_directory(WorkerContext context, TransferSpec spec,
                                            std::string transfer_id, TransferHandle entry) {
  UploadRun run{context, spec, transfer_channel(transfer_id), entry, {}};
  auto scanned = co_await on_blocking_pool(
      [&] { return scan_upload_tree(*entry, spec.local_path, spec.remote_path); });
  if (!scanned) co_return unexpected(std::move(scanned).error());
  run.scan = std::move(*scanned);
  std::uint64_t total = 0;
  // The total is the plain sum of the scanned file sizes.
  for (const UploadFileRecord& file : run.scan.files) total += file.source.size;
  entry->total().store(total);
  entry->transferred().store(0);
  run.report(0, "", "preparing");

  const std::string prepare_key = "prepare:" + spec.remote_path;
  std::vector<ConflictCandidate> candidates;
  {
    PhaseSession phase{context, *entry};
    // This first phase closes its session before the conflict wait, so no slot or session is held
    // while the user decides.
    if (auto opened = co_await phase.open(prepare_key, spec.session_id); !opened) {
      co_return opened;
    }
    auto prepared = co_await prepare_remote(run, phase.client());
    Result<void> closed = phase.close();
    // A prepare error takes precedence over a close error.
    if (!prepared) co_return unexpected(std::move(prepared).error());
    if (!closed) co_return unexpected(parse_app_error("sftp.close_subsystem_failed: " + closed.error()));
    candidates = std::move(*prepared);
  }

  // Stays empty when nothing conflicts, in which case every unplanned file keeps its own remote
  // path.
  ConflictDecisions decisions;
  if (!candidates.empty()) {
    // The slot is emptied before the question is reported, so only an answer stored after this
    // point can be taken.
    entry->control->conflict_decisions.set(std::nullopt);
    run.report(0, "", "awaiting-conflicts", candidates);
    auto answered = co_await wait_conflict_decision(*entry);
    if (!answered) co_return unexpected(std::move(answered).error());
    decisions = std::move(*answered);
  }

  {
    PhaseSession phase{context, *entry};
    // A new slot and session under the same key serve the planning, which needs remote stats for
    // renames.
    if (auto opened = co_await phase.open(prepare_key, spec.session_id); !opened) {
      co_return opened;
    }
    Failure planned = co_await plan_targets(run, phase.client(), decisions);
    Result<void> closed = phase.close();
    if (!planned) co_return planned;
    if (!closed) co_return unexpected(parse_app_error("close SFTP subsystem: " + closed.error()));
  }

  if (auto stop = stopped(*entry)) co_return unexpected(*stop);
  std::uint64_t completed = 0;
  std::vector<std::size_t> work;
  for (std::size_t i = 0; i < run.scan.files.size(); ++i) {
    const UploadFileRecord& file = run.scan.files[i];
    std::optional<UploadBaseline> baseline = baseline_of(*entry, file.local_path);
    if (!baseline) co_return unexpected(parse_app_error("missing upload baseline"));
    // Committed and skipped files count as done at once, adding their source size to transferred;
    // every other file becomes work for the children.
    if (baseline->committed || baseline->skipped) {
      entry->transferred().fetch_add(baseline->source.size);
      ++completed;
      if (baseline->skipped) {
        add_detail(*entry, {file.local_path, baseline->target, "skipped", "conflict decision"});
      }
    } else {
      work.push_back(i);
    }
  }
  std::vector<std::string> errors = co_await upload_files(run, work, completed);

  // A stop during the pool ends the run as paused or cancelled, before any scan failures are
  // reported.
  if (auto stop = stopped(*entry)) co_return unexpected(*stop);
  run.report(completed, "", "finalizing");
  // Scan failures become both error texts and detail lines; any error at all, from the children or
  // the scan, skips the metadata stage.
  for (const PathResult& failure : run.scan.failures) {
    errors.push_back(failure.path + ": " + failure.message.value_or(""));
  }
  entry->details.with([&](std::vector<PathResult>& details) {
    details.insert(details.end(), run.scan.failures.begin(), run.scan.failures.end());
  });
  if (!errors.empty()) co_return unexpected(parse_app_error(join_error_texts(errors)));
  const TransferOptions options = transfer_metadata_options(*entry);
  if (!options.preserve_modified && !options.preserve_permissions) co_return JobResult{};
  co_return co_await copy_folder_metadata(run, errors);
}

asio::awaitable<JobResult> run_directory_upload(WorkerContext context, TransferSpec spec,
                                                std::string transfer_id, TransferHandle entry) {
  // The skipped-symlink counter is reset at the start of every run.
  entry->skipped_symlinks.store(0);
  const std::string channel = transfer_channel(transfer_id);
  // This first report shows zero files because the scan has not run yet.
  report_folder_progress(context, channel, *entry, 0, 0, "", "scanning");
  JobResult result = co_await upload_directory(context, std::move(spec), transfer_id, entry);
  // A paused run sends one more progress report, marked paused, with the counters as they stand.
  if (!result && error_is(result.error(), "paused")) {
    TransferProgress report;
    report.transferred = entry->transferred().load();
    report.total = entry->total().load();
    report.paused = true;
    report_transfer_progress(context.engine.board, context.events, channel, report);
  }
  co_return result;
}

}  // namespace ombrel::transfers
