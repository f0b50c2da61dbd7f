/*
 * Runs local deletion and folder creation as progress operations on the blocking pool.
 * run_progress_operation registers a cancel flag under the operation id, hands it and a pair of
 * counters to a worker, and unregisters once the worker returns. Each worker sends a "scanning"
 * event, plans all its work first, then sends one "working" event per finished step and a final
 * "finalizing" event marked done. When a worker fails, it sends no final event itself;
 * run_progress_operation sends it instead, built from the counters the worker left behind.
 */
#include "files/local_progress_commands.hpp"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/lossy_utf8.hpp"
#include "files/create_dir_all.hpp"
#include "files/directory_stream.hpp"
#include "files/local_entry.hpp"
#include "files/local_paths.hpp"
#include "files/root_guard.hpp"
#include "ssh/progress/fs_progress.hpp"

namespace ombrel::files {
namespace {

// The error text a worker returns once the flag is set; run_progress_operation matches it to mark
// the last event cancelled rather than failed.
constexpr const char* kCancelled = "cancelled";

using Worker = Result<void> (*)(AppHandle&, const std::string&, const std::string&,
                                const ssh::CancelFlag&, LocalProgressCounters&);

// done is only ever set to true here; otherwise FsProgress keeps its default.
void emit(AppHandle& app, const std::string& op_id, std::uint64_t completed, std::uint64_t total,
          const std::string& path, const char* stage, bool done = false) {
  ssh::FsProgress progress;
  progress.completed = completed;
  progress.total = total;
  progress.current_path = decode_utf8_lossy(path);
  progress.stage = stage;
  if (done) progress.done = true;
  ssh::emit_fs_progress(app, op_id, progress);
}

// Saturates at the maximum instead of wrapping to zero, and returns the new count for the event
// that follows.
std::uint64_t count_one(LocalProgressCounters& counters) {
  std::uint64_t completed = counters.completed.load();
  if (completed < std::numeric_limits<std::uint64_t>::max()) ++completed;
  counters.completed.store(completed);
  return completed;
}

// Registers, runs the worker on the blocking pool, unregisters and, when it failed, sends
// the last event that the worker could not.
asio::awaitable<Result<void>> run_progress_operation(AppHandle& app, std::string op_id,
                                                     std::string path, Worker worker) {
  // The flag and counters live in this coroutine frame and are captured by reference; they stay
  // valid because the co_await does not resume until the blocking worker has returned.
  ssh::CancelFlag cancel;
  LocalProgressCounters counters;
  // Registered before the worker starts, so fsop_cancel can reach the flag for the whole run, and
  // unregistered before any failure event goes out.
  ssh::progress_operation_registry().register_operation(op_id, cancel);
  Result<void> outcome = co_await app.runtime().run_blocking(
      [&] { return worker(app, op_id, path, cancel, counters); });
  ssh::progress_operation_registry().unregister(op_id);
  // On success the worker has already sent its done event. On failure the counters show how far it
  // got, for example completed 3 of total 7.
  if (!outcome) {
    ssh::FsProgress last;
    last.completed = counters.completed.load();
    last.total = counters.total.load();
    last.current_path = decode_utf8_lossy(path);
    last.stage = "finalizing";
    last.done = true;
    const AppError error = parse_app_error(outcome.error());
    // Cancellation sets only the cancelled mark. Any other error travels as its formatted text.
    if (error_is(error, kCancelled)) {
      last.cancelled = true;
    } else {
      last.error = format_app_error(error);
    }
    ssh::emit_fs_progress(app, op_id, last);
  }
  co_return outcome;
}

}  // namespace

Result<void> run_local_delete_with_progress(AppHandle& app, const std::string& op_id,
                                            const std::string& path, const ssh::CancelFlag& cancel,
                                            LocalProgressCounters& counters) {
  emit(app, op_id, 0, 0, path, "scanning");
  // The root refusal happens here, before the scan lstats or lists anything.
  auto guarded = guarded_removal_path(path);
  if (!guarded) return unexpected(guarded.error());

  // Depth-first scan with an explicit stack, so deep trees do not deepen the call stack.
  std::vector<std::string> stack{*guarded};
  std::vector<std::string> files;
  std::vector<std::string> directories;
  while (!stack.empty()) {
    // Cancellation is checked before every scanned entry, every unlink and every rmdir.
    if (cancel.stop_requested()) return unexpected(std::string(kCancelled));
    std::string current = std::move(stack.back());
    stack.pop_back();
    struct stat status {};
    // An entry that cannot be lstat'ed is skipped: it is neither counted nor removed.
    if (::lstat(current.c_str(), &status) != 0) continue;
    if (!S_ISDIR(status.st_mode)) {
      files.push_back(std::move(current));
      continue;
    }
    // A directory that cannot be opened is still recorded, so its rmdir later reports the failure.
    if (auto entries = DirectoryStream::open(current)) {
      for (;;) {
        auto name = entries->next();
        // A read error (!name) and the end of the listing (!*name) both end this directory's
        // listing.
        if (!name || !*name) break;
        stack.push_back(join_local_path(current, **name));
      }
    }
    // Each directory is recorded before its children, so the reverse walk below removes children
    // first. For example, [a, a/b] is removed as a/b, then a.
    directories.push_back(std::move(current));
  }

  // The total counts every file and directory, the starting path included: a folder holding two
  // files gives 3.
  const std::uint64_t total = files.size() + directories.size();
  counters.total.store(total);
  emit(app, op_id, 0, total, path, "working");
  for (const std::string& file : files) {
    if (cancel.stop_requested()) return unexpected(std::string(kCancelled));
    // The first failure stops the run, and whatever was already removed stays removed.
    if (::unlink(file.c_str()) != 0) return unexpected(local_step_failed("unlink", file, errno));
    emit(app, op_id, count_one(counters), total, file, "working");
  }
  for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
    if (cancel.stop_requested()) return unexpected(std::string(kCancelled));
    if (::rmdir(it->c_str()) != 0) return unexpected(local_step_failed("rmdir", *it, errno));
    emit(app, op_id, count_one(counters), total, *it, "working");
  }
  emit(app, op_id, counters.completed.load(), total, path, "finalizing", true);
  return {};
}

Result<void> run_local_mkdir_with_progress(AppHandle& app, const std::string& op_id,
                                           const std::string& path, const ssh::CancelFlag& cancel,
                                           LocalProgressCounters& counters) {
  emit(app, op_id, 0, 0, path, "scanning");
  std::vector<std::string> missing;
  std::filesystem::path candidate(path);
  // Walks up from path, collecting each ancestor that does not exist. For /x/y/z with only /x
  // present, missing becomes [/x/y/z, /x/y] and the total is 2.
  while (!candidate.empty() && !exists_following_links(candidate.string())) {
    missing.push_back(candidate.string());
    std::filesystem::path parent = candidate.parent_path();
    // parent_path of "/" is "/" itself, so this ends the walk at the root. A relative path instead
    // ends on an empty parent.
    if (parent == candidate) break;
    candidate = std::move(parent);
  }
  const std::uint64_t total = missing.size();
  counters.total.store(total);
  if (missing.empty()) {
    // Something that is not a folder already stands there: as fs_mkdir, that is a failure.
    if (auto made = create_dir_all(path); !made)
      return unexpected(local_step_failed("mkdir", path, made.error()));
    // Nothing was missing and nothing was made, so the only events are "scanning" and this done
    // event with a total of 0.
    emit(app, op_id, 0, 0, path, "finalizing", true);
    return {};
  }
  emit(app, op_id, 0, total, path, "working");
  // Outermost first: /x/y, then /x/y/z, so each create_dir_all finds its parent already in place.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (cancel.stop_requested()) return unexpected(std::string(kCancelled));
    if (auto made = create_dir_all(*it); !made)
      return unexpected(local_step_failed("mkdir", *it, made.error()));
    emit(app, op_id, count_one(counters), total, *it, "working");
  }
  emit(app, op_id, counters.completed.load(), total, path, "finalizing", true);
  return {};
}

// Both commands share run_progress_operation and differ only in the worker they pass.
asio::awaitable<Result<void>> fs_delete_with_progress(AppHandle& app, std::string op_id,
                                                      std::string path) {
  co_return co_await run_progress_operation(app, std::move(op_id), std::move(path),
                                            &run_local_delete_with_progress);
}

asio::awaitable<Result<void>> fs_mkdir_with_progress(AppHandle& app, std::string op_id,
                                                     std::string path) {
  co_return co_await run_progress_operation(app, std::move(op_id), std::move(path),
                                            &run_local_mkdir_with_progress);
}

}  // namespace ombrel::files
