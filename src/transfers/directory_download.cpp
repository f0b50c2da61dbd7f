/*
 * Downloads a remote folder tree as one transfer, in stages. A scan runs under its own scheduler
 * slot and SFTP session, followed by an optional question about local files in the way, then
 * planning and a check of which files an earlier run already completed. A pool of per-file pulls
 * comes next, and a final metadata stage runs under a second slot and session. Per-file state
 * lives in the entry's upload baselines, keyed by remote path; they are read once as the snapshot
 * `planned` and updated through set_baseline and record_copy_end. The spec's map of source
 * identities is rewritten after planning so that a later run can tell which sources changed.
 */
#include "transfers/directory_download.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include "base/lossy_utf8.hpp"
#include "base/utf8.hpp"
#include "sftp/sftp_session.hpp"
#include "transfers/child_pool.hpp"
#include "transfers/download_scan.hpp"
#include "transfers/file_baselines.hpp"
#include "transfers/folder_policy.hpp"
#include "transfers/folder_pull.hpp"
#include "transfers/folder_report.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/local_partial.hpp"
#include "transfers/partial_names.hpp"
#include "transfers/session_lanes.hpp"
#include "transfers/source_identity.hpp"
#include "transfers/transfer_metadata.hpp"

namespace ombrel::transfers {
namespace {

using Failure = Expected<void, AppError>;

// stat follows links, so a link to a file reports the target's size. A dangling link, a missing
// file or an unreadable path all give nullopt and count as nothing in the way.
std::optional<std::uint64_t> local_size_following_links(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(status.st_size);
}

// A slot and an SFTP session for one stage; the slot goes back after the session closed.
template <class T, class Body>
asio::awaitable<Expected<T, AppError>> with_stage_session(WorkerContext context,
                                                          TransferEntry& entry,
                                                          std::string key_path, bool remote_side,
                                                          std::string session_id,
                                                          std::string close_prefix, Body body) {
  // The slot is taken first; if the session then fails to open, the slot is released before
  // returning.
  auto slot = co_await context.engine.scheduler.acquire(entry, key_path, remote_side);
  if (!slot) co_return unexpected(parse_app_error(slot.error()));
  auto session = co_await sftp::open_sftp_session(session_id);
  if (!session) {
    context.engine.scheduler.release(*slot);
    co_return unexpected(std::move(session).error());
  }
  Expected<T, AppError> result = co_await body(session->client());
  Result<void> closed = session->close();
  context.engine.scheduler.release(*slot);
  // A close failure is reported only when the body succeeded, so the body's own error takes
  // precedence; in every case the slot is released after the close.
  if (result && !closed) co_return unexpected(parse_app_error(close_prefix + closed.error()));
  co_return result;
}

// Local files in the way, in the order their checks complete.
std::vector<ConflictCandidate> local_conflicts(const std::vector<DownloadFileRecord>& files) {
  std::vector<ConflictCandidate> candidates;
  for (const DownloadFileRecord& file : files) {
    // Each file whose local target exists, followed through links, becomes a candidate with its
    // remote size and the existing local size.
    if (auto existing = local_size_following_links(file.local_path)) {
      candidates.push_back({file.remote_path, file.local_path, file.size, *existing});
    }
  }
  return candidates;
}

// A file's member of a map keyed by remote path as the interface and the journal write it:
// a path that is not UTF-8 is shown with U+FFFD, and the decisions and baselines made for
// it come back keyed by that spelling.
template <class Map>
auto find_by_shown_path(Map& map, const std::string& remote_path) {
  // The exact bytes are tried first. The lossy spelling is tried only for a path that is not valid
  // UTF-8, so a valid path that is missing stays missing.
  auto found = map.find(remote_path);
  if (found == map.end() && !is_valid_utf8(remote_path)) {
    found = map.find(decode_utf8_lossy(remote_path));
  }
  return found;
}

// The record an earlier run of this transfer made for a remote file, and the key it is under.
const UploadBaseline* plan_of(const UploadBaselines& planned, const std::string& remote_path) {
  auto found = find_by_shown_path(planned, remote_path);
  // The pointer points into `planned`, which must outlive its use.
  return found == planned.end() ? nullptr : &found->second;
}

std::string plan_key(const UploadBaselines& planned, const std::string& remote_path) {
  auto found = find_by_shown_path(planned, remote_path);
  // Returns the key the record is actually stored under, falling back to the raw remote path.
  // Because `planned` is a snapshot taken before plan_files, a file planned in this run falls back
  // to the raw path, which is the key plan_files stored it under.
  return found == planned.end() ? remote_path : found->first;
}

// `kept` and `committed` are parallel: entry i of one describes entry i of the other. `baselines`
// holds the source identity of every kept file, keyed by raw remote path.
struct PlannedFiles {
  std::vector<DownloadFileRecord> kept;
  // Per kept file: an earlier run put it in place from a source of the same size and time.
  std::vector<bool> committed;
  std::uint64_t total_bytes = 0;
  std::map<std::string, SourceIdentity> baselines;
};

// Every scanned file gets its record: a file an earlier run planned keeps its target and
// its skip; any other file follows its decision. Skipped files are left out with their
// outcome, and a file whose source changed since its record starts over.
PlannedFiles plan_files(TransferEntry& entry, std::vector<DownloadFileRecord> files,
                        const UploadBaselines& planned,
                        const std::optional<ConflictDecisions>& decisions,
                        const std::optional<std::map<std::string, SourceIdentity>>& recorded) {
  PlannedFiles plan;
  for (DownloadFileRecord& file : files) {
    // The identity compares size and modification time; its middle field is left empty for a
    // remote source.
    const SourceIdentity identity{file.size, std::nullopt, file.mtime};
    const UploadBaseline* before = plan_of(planned, file.remote_path);
    bool skip = false;
    // An earlier plan wins over any decision passed now, so a restart never asks again about, or
    // renames again, a file it already planned.
    if (before) {
      file.local_path = before->target;
      skip = before->skipped;
    } else {
      const DownloadConflict* decision = nullptr;
      if (decisions) {
        auto found = find_by_shown_path(*decisions, file.remote_path);
        if (found != decisions->end()) decision = &found->second;
      }
      skip = decision && decision->action == DownloadConflict::Action::kSkip;
      if (decision && decision->action == DownloadConflict::Action::kRename) {
        // The partial is looked up under the original local name, before local_path switches to
        // the rename target.
        remove_local_quietly(partial_file_name(entry, file.local_path));
        file.local_path = decision->local_path;
      }
      // Recorded as uncommitted at offset 0. A skipped file is recorded too, so a restart skips it
      // again without asking.
      set_baseline(entry, file.remote_path,
                   UploadBaseline{identity, file.local_path, false, skip, 0});
    }
    if (skip) {
      entry.details.with([&](std::vector<PathResult>& details) {
        details.push_back({file.remote_path, file.local_path, "skipped", "conflict decision"});
      });
      continue;
    }
    // Changed means the source differs from what was recorded: for a planned file, its baseline's
    // source; otherwise, the identity in the spec's baselines, if there is one.
    bool changed = before && !source_unchanged(before->source, identity);
    if (!before && recorded) {
      auto seen = find_by_shown_path(*recorded, file.remote_path);
      changed = seen != recorded->end() && !source_unchanged(seen->second, identity);
    }
    // A changed source invalidates any partial and any earlier commit, so the baseline is reset to
    // uncommitted at offset 0 under its stored key.
    if (changed) {
      remove_local_quietly(partial_file_name(entry, file.local_path));
      set_baseline(entry, plan_key(planned, file.remote_path),
                   UploadBaseline{identity, file.local_path, false, false, 0});
    }
    plan.baselines[file.remote_path] = identity;
    // Only a commit made from the same unchanged source lets the file count as done later.
    plan.committed.push_back(before && before->committed && !changed);
    // Saturating sum: with total_bytes at UINT64_MAX - 5 and a 10-byte file, the total stays at
    // UINT64_MAX instead of wrapping.
    plan.total_bytes =
        plan.total_bytes > UINT64_MAX - file.size ? UINT64_MAX : plan.total_bytes + file.size;
    plan.kept.push_back(std::move(file));
  }
  return plan;
}

}  // namespace

asio::awaitable<JobResult> download_directory(WorkerContext context, std::string transfer_id,
                                              std::string session_id, std::string remote_dir,
                                              std::string local_dir, std::uint32_t concurrency,
                                              std::optional<ConflictDecisions> decisions,
                                              TransferHandle entry) {
  const std::string channel = transfer_channel(transfer_id);
  send_folder_report(context, channel, {0, 0, std::nullopt, "scanning", false, std::nullopt});
  auto scanned = co_await with_stage_session<DownloadScan>(
      context, *entry, "scan:" + remote_dir, true, session_id,
      "close SFTP subsystem failed: ", [&](sftp::SftpClient& client) {
        return scan_remote_tree(client, context, channel, *entry, remote_dir, local_dir);
      });
  if (!scanned) co_return unexpected(std::move(scanned).error());
  // Only cancellation is checked between the scan and planning.
  if (entry->cancelled().load()) co_return unexpected(parse_app_error("cancelled"));
  std::vector<DownloadFileRecord> files = std::move(scanned->files);

  std::optional<std::map<std::string, SourceIdentity>> recorded;
  bool has_spec = false;
  // `has_spec` records whether there is a spec to write the new baselines back to after planning.
  entry->spec().with([&](const std::optional<TransferSpec>& spec) {
    has_spec = spec.has_value();
    if (spec) recorded = spec->baselines;
  });
  // What earlier runs of this transfer planned, skipped and put in place: a restart asks
  // nothing about those files and trusts only the copies it committed itself.
  const UploadBaselines planned = entry->upload.get();

  // Only files without an earlier plan are checked; a restart that finds every file planned asks
  // nothing.
  if (!decisions) {
    std::vector<DownloadFileRecord> unplanned;
    for (const DownloadFileRecord& file : files) {
      if (!plan_of(planned, file.remote_path)) unplanned.push_back(file);
    }
    // The stat calls run on the blocking pool.
    auto candidates = co_await on_blocking_pool([&] { return local_conflicts(unplanned); });
    if (!candidates.empty()) {
      send_folder_report(context, channel,
                         {0, 0, std::nullopt, "awaiting-conflicts", false, candidates});
      // A pause or cancellation while waiting ends the transfer with that error.
      auto answered = co_await wait_conflict_decision(*entry);
      if (!answered) co_return unexpected(std::move(answered).error());
      // When no local file is in the way, `decisions` stays absent and every unplanned file goes
      // to its own local path.
      decisions = std::move(*answered);
    }
  }

  PlannedFiles plan = plan_files(*entry, std::move(files), planned, decisions, recorded);
  std::vector<DownloadFileRecord>& kept = plan.kept;
  const std::uint64_t total_bytes = plan.total_bytes;
  if (has_spec) {
    entry->spec().with([&](std::optional<TransferSpec>& spec) {
      // plan.baselines is moved out here and not used again.
      if (spec) spec->baselines = std::move(plan.baselines);
    });
  }

  std::vector<DownloadFileRecord> to_pull;
  std::uint64_t complete_files = 0;
  std::uint64_t done_bytes = 0;
  // The stats run on the blocking pool again. A file counts as complete only when it is non-empty,
  // was committed from an unchanged source, and its local size through links equals the remote
  // size, so an empty file is always pulled again.
  auto complete = co_await on_blocking_pool([&] {
    std::vector<bool> flags;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const DownloadFileRecord& file = kept[i];
      // Any other local file of the remote size is pulled again.
      flags.push_back(file.size != 0 && plan.committed[i] &&
                      local_size_following_links(file.local_path) == file.size);
    }
    return flags;
  });
  // Complete files add to the counters. The rest are moved out of `kept` into `to_pull`, so from
  // here on only to_pull holds file records.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (complete[i]) {
      ++complete_files;
      done_bytes += kept[i].size;
    } else {
      to_pull.push_back(std::move(kept[i]));
    }
  }
  // The total includes the complete files' bytes, so progress starts at done_bytes rather than
  // zero.
  entry->total().store(total_bytes);
  entry->transferred().store(done_bytes);
  const std::uint64_t total_files = to_pull.size() + complete_files;
  send_folder_report(
      context, channel,
      {done_bytes, total_bytes, FolderProgress{total_files, complete_files, "", 0, 0}, "preparing",
       false, std::nullopt});

  WorkerContext pull_context = context;
  // Every pull shares one journal-persist handle and one set of session lanes for this session id.
  pull_context.journal_written = context.engine.journal.persist_before_start(transfer_id);
  pull_context.lanes = std::make_shared<SessionLanes>(session_id);
  // The completed-files counter starts at the number of complete files and is shared by all pulls.
  PullShared shared{pull_context,
                    channel,
                    session_id,
                    entry,
                    total_bytes,
                    total_files,
                    std::make_shared<std::atomic<std::uint64_t>>(complete_files)};
  std::optional<AppError> first_error;
  ChildPoolHooks hooks;
  hooks.start = [&](std::size_t index) { return pull_folder_file(shared, to_pull[index]); };
  // A success records the committed copy under the stored key. Only the first failure is kept for
  // the return value.
  hooks.finished = [&](std::size_t index, JobResult result) {
    if (result) {
      const DownloadFileRecord& file = to_pull[index];
      record_copy_end(*entry, plan_key(planned, file.remote_path), file.size, true);
    }
    if (!result && !first_error) first_error = result.error();
  };
  // A concurrency of 0 is raised to 1.
  co_await run_child_pool(to_pull.size(), std::max<std::uint32_t>(concurrency, 1),
                          std::move(hooks));
  // When any file failed, folder metadata is not copied.
  if (first_error) co_return unexpected(*first_error);

  const TransferOptions options = transfer_metadata_options(*entry);
  // Neither preserve option set means there is nothing left to do. The metadata stage's slot key
  // is on the local side, unlike the scan's.
  if (!options.preserve_modified && !options.preserve_permissions) co_return JobResult{};
  co_return co_await with_stage_session<void>(
      context, *entry, "metadata:" + local_dir, false, session_id,
      "sftp.close_subsystem_failed: ", [&](sftp::SftpClient& client) {
        return copy_remote_folder_metadata(client, *entry, remote_dir, local_dir);
      });
}

}  // namespace ombrel::transfers
