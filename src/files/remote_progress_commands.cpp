/*
 * Runs the remote delete and mkdir commands, each on an SFTP session it opens for itself. The
 * progress variants follow one order: a "scanning" event, a cancel flag registered under op_id,
 * "working" events as items finish, then closing the session, unregistering, and one final event
 * with done set that marks a cancel or an error. The deletions check every path against the root
 * guard before removing anything. A cancel produces the same empty answer as success, so only the
 * final event tells the two apart.
 */
#include "files/remote_progress_commands.hpp"

#include <limits>
#include <utility>

#include "files/remote_root_guard.hpp"
#include "files/remote_tree_removal.hpp"
#include "files/throttled_progress.hpp"
#include "sftp/sftp_requests.hpp"
#include "sftp/sftp_session.hpp"
#include "ssh/progress/fs_progress.hpp"
#include "ssh/progress/progress_operations.hpp"

namespace ombrel::files {
namespace {

// Fields not set here keep FsProgress's defaults, so done, cancelled and error stay unset on every
// event except the one final_record builds.
ssh::FsProgress progress_record(std::uint64_t completed, std::uint64_t total, std::string path,
                                const char* stage) {
  ssh::FsProgress progress;
  progress.completed = completed;
  progress.total = total;
  progress.current_path = std::move(path);
  progress.stage = stage;
  return progress;
}

// The last event of an operation. A cancelled deletion knows no total; `total_if_done` is
// what the caller reports otherwise.
ssh::FsProgress final_record(std::uint64_t completed, std::uint64_t total, std::string path,
                             const Result<void>& outcome) {
  ssh::FsProgress progress = progress_record(completed, total, std::move(path), "finalizing");
  progress.done = true;
  // On success neither cancelled nor error is set. A failure's text is parsed back into an
  // AppError: the cancelled text sets cancelled, and any other text is formatted into error.
  if (!outcome) {
    const AppError error = parse_app_error(outcome.error());
    if (error_is(error, kCancelledText)) {
      progress.cancelled = true;
    } else {
      progress.error = format_app_error(error);
    }
  }
  return progress;
}

// A cancel is an ordinary end of a progress operation.
Expected<void, AppError> progress_answer(const Result<void>& outcome) {
  if (outcome) return {};
  // Failures travel as text inside Result, so the text is parsed here into the AppError the
  // command answers with.
  AppError error = parse_app_error(outcome.error());
  if (error_is(error, kCancelledText)) return {};
  return unexpected(std::move(error));
}

// Strips the last name: "/srv/x" gives "/srv", "/srv" gives "", and "x" gives "", which ends the
// upward walk of missing_directories without ever testing "/".
std::string parent_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// From `path` upwards while nothing is there; the top-most first. "/" is never a candidate.
asio::awaitable<std::vector<std::string>> missing_directories(sftp::SftpClient& client,
                                                              std::string path) {
  std::vector<std::string> missing;
  std::string candidate = std::move(path);
  while (!candidate.empty()) {
    // Any entry that lstat can see stops the walk, a link included, because lstat does not follow
    // it; any failed lstat counts the candidate as missing.
    if (co_await sftp::remote_lstat(client, candidate)) break;
    missing.push_back(candidate);
    candidate = parent_of(candidate);
  }
  // For example, "/srv/a/b" with only "/srv" present collects "/srv/a/b", then "/srv/a", stops at
  // "/srv", and returns ["/srv/a", "/srv/a/b"], so each parent is made before its child.
  co_return std::vector<std::string>(missing.rbegin(), missing.rend());
}

asio::awaitable<Result<void>> refuse_any_filesystem_root(sftp::SftpClient& client,
                                                         const std::vector<std::string>& paths) {
  // Returns the first refusal, so a list that contains the root is refused before any path in it
  // is removed.
  for (const std::string& path : paths) {
    if (auto refused = co_await refuse_remote_filesystem_root(client, path); !refused) {
      co_return refused;
    }
  }
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Expected<void, AppError>> sftp_delete(std::string session_id, std::string path,
                                                      sftp::RawPathArgument raw_path) {
  // The raw bytes, when given, replace the text path; a path that cannot be formed fails before
  // any session is opened.
  auto addressed = sftp::addressed_remote_path(std::move(path), raw_path);
  if (!addressed) co_return unexpected(parse_app_error(addressed.error()));
  auto session = co_await sftp::open_sftp_session(std::move(session_id));
  if (!session) co_return unexpected(std::move(session).error());
  Result<void> removed = co_await refuse_remote_filesystem_root(session->client(), *addressed);
  // The tree is removed only when the root check passed, so a refused path is never touched.
  if (removed) removed = co_await remote_remove_tree(session->client(), std::move(*addressed));
  Expected<void, AppError> result;
  if (!removed) result = unexpected(parse_app_error(removed.error()));
  co_return sftp::finish_sftp_session(std::move(result), *session);
}

asio::awaitable<Expected<void, AppError>> sftp_delete_with_progress(AppHandle& app,
                                                                    std::string op_id,
                                                                    std::string session_id,
                                                                    std::string path) {
  // A single path is removed as a list of one, so it gets the same events and cancel handling as a
  // list.
  std::vector<std::string> paths{std::move(path)};
  co_return co_await sftp_delete_many_with_progress(app, std::move(op_id), std::move(session_id),
                                                    std::move(paths));
}

asio::awaitable<Expected<void, AppError>> sftp_delete_many_with_progress(
    AppHandle& app, std::string op_id, std::string session_id, std::vector<std::string> paths) {
  auto session = co_await sftp::open_sftp_session(std::move(session_id));
  if (!session) co_return unexpected(std::move(session).error());
  // The first path labels both the scanning event and the final event; an empty list uses an empty
  // label.
  const std::string first = paths.empty() ? std::string() : paths.front();
  ssh::emit_fs_progress(app, op_id, progress_record(0, 0, first, "scanning"));

  RemovalProgress progress;
  // Registered before any removal starts and unregistered before `progress` goes out of scope, so
  // a cancel sent under op_id can set this flag while the removal runs.
  ssh::progress_operation_registry().register_operation(op_id, progress.cancel);
  ThrottledProgress events(app, op_id);
  // Runs after count() has added the path, so completed already includes it. `events` and
  // `progress` are locals of this coroutine, which outlives every removal it awaits.
  progress.on_removed = [&events, &progress](const std::string& removed) {
    events.working(progress.completed.load(), removed);
  };
  // The first "working" event can come no sooner than one interval after this point.
  events.start_clock();

  Result<void> outcome = co_await refuse_any_filesystem_root(session->client(), paths);
  // A failed root check leaves outcome failed, so the loop breaks at once without removing
  // anything.
  for (std::string& path : paths) {
    if (!outcome) break;
    // This is the cancel check between two paths; within one path, remote_remove_tree_tracked
    // checks the flag itself.
    if (progress.cancel.stop_requested()) {
      outcome = unexpected(std::string(kCancelledText));
      break;
    }
    // Every path shares `progress`, so completed adds up across the whole list.
    outcome = co_await remote_remove_tree_tracked(session->client(), std::move(path), progress);
    if (!outcome) break;
  }
  // The result of close is ignored; the answer depends only on outcome.
  static_cast<void>(session->close());
  ssh::progress_operation_registry().unregister(op_id);
  const std::uint64_t completed = progress.completed.load();
  // The total is known only after success, when it equals completed. After a failure or a cancel
  // it is reported as 0: for example, five items removed and then a cancel give 5 of 0 with
  // cancelled set.
  ssh::emit_fs_progress(app, op_id,
                        final_record(completed, outcome ? completed : 0, first, outcome));
  co_return progress_answer(outcome);
}

asio::awaitable<Expected<void, AppError>> sftp_mkdir_with_progress(AppHandle& app,
                                                                   std::string op_id,
                                                                   std::string session_id,
                                                                   std::string path) {
  auto session = co_await sftp::open_sftp_session(std::move(session_id));
  if (!session) co_return unexpected(std::move(session).error());
  sftp::SftpClient& client = session->client();
  ssh::emit_fs_progress(app, op_id, progress_record(0, 0, path, "scanning"));
  // Only paths that are missing are returned, so an existing entry at `path` leaves this list
  // empty.
  const std::vector<std::string> missing = co_await missing_directories(client, path);
  // The flag is registered only after the scan, and the loop checks it before each directory.
  ssh::CancelFlag cancel;
  ssh::progress_operation_registry().register_operation(op_id, cancel);

  // For "/srv/a/b" where only "/srv" exists, total is 2 and the events are 0/2, 1/2 at "/srv/a",
  // 2/2 at "/srv/a/b", then a final 2/2. With nothing missing, no "working" event is sent and the
  // final event reads 0/0.
  const std::uint64_t total = missing.size();
  std::uint64_t completed = 0;
  Result<void> outcome;
  if (total > 0) ssh::emit_fs_progress(app, op_id, progress_record(0, total, path, "working"));
  for (const std::string& directory : missing) {
    if (cancel.stop_requested()) {
      outcome = unexpected(std::string(kCancelledText));
      break;
    }
    if (auto made = co_await sftp::remote_mkdir(client, directory); !made) {
      // A failure stops the loop, and the directories created before it stay in place.
      outcome = unexpected("mkdir " + directory + " failed: " + made.error());
      break;
    }
    // The mode is set by its own SETSTAT after the MKDIR, so each created directory ends at 0755
    // whatever mode the MKDIR itself gave it.
    const auto mode = sftp::Attributes::only_permissions(0755);
    if (auto changed = co_await sftp::remote_setstat(client, directory, mode); !changed) {
      outcome = unexpected("chmod " + directory + " failed: " + changed.error());
      break;
    }
    // The increment saturates, so the count can never wrap back to zero.
    if (completed < std::numeric_limits<std::uint64_t>::max()) ++completed;
    ssh::emit_fs_progress(app, op_id, progress_record(completed, total, directory, "working"));
  }
  static_cast<void>(session->close());
  ssh::progress_operation_registry().unregister(op_id);
  // Unlike a deletion, this keeps its total even after a failure, since the number of missing
  // directories was counted before starting.
  ssh::emit_fs_progress(app, op_id, final_record(completed, total, path, outcome));
  co_return progress_answer(outcome);
}

}  // namespace ombrel::files
