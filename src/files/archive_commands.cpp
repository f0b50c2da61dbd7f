/*
 * Runs archive extraction and compression away from the event loop and reports the outcome either
 * as one Json reply or as fs-progress events. Archiver runs, the compression check and tool probes
 * go through on_blocking_pool, which turns a missing pool or a thrown std::exception into an error
 * value. The progress variants register a cancel flag under the operation id, emit a "working"
 * event, run the archiver with that flag's token, and then unregister and emit one "finalizing"
 * event that carries done together with cancelled or error. The plain variants pass an empty stop
 * token, so nothing can stop them once started.
 */
#include "files/archive_commands.hpp"

#include <exception>
#include <utility>

#include <asio/this_coro.hpp>
#include <sys/stat.h>

#include "base/runtime.hpp"
#include "base/utf8.hpp"
#include "files/archive_runner.hpp"
#include "files/create_dir_all.hpp"
#include "files/local_paths.hpp"
#include "ssh/progress/fs_progress.hpp"
#include "ssh/progress/progress_operations.hpp"

namespace ombrel::files {
namespace {

using ssh::FsProgress;

// `fn` returns Result<T>; runs on the blocking pool, a throw becomes the archive text.
template <class Fn>
auto on_blocking_pool(Fn fn) -> asio::awaitable<decltype(fn())> {
  using Returned = decltype(fn());
  // Recovers the runtime from the current executor. Null means this executor has no blocking pool,
  // and the caller then gets an error value instead of a run.
  Runtime* runtime = Runtime::of(co_await asio::this_coro::executor);
  if (runtime == nullptr) {
    co_return Returned(unexpected(std::string("archive.spawn_blocking_failed: no blocking pool")));
  }
  // Only std::exception is caught and turned into an "archive.spawn_blocking_failed" value; `fn`
  // is moved into the closure that the pool runs.
  auto guarded = [fn = std::move(fn)]() -> Returned {
    try {
      return fn();
    } catch (const std::exception& error) {
      return Returned(unexpected("archive.spawn_blocking_failed: " + std::string(error.what())));
    }
  };
  // Named, not temporaries: g++ 12 destroys temporaries of a co_await expression twice.
  auto pending = runtime->run_blocking(std::move(guarded));
  Returned result = co_await std::move(pending);
  co_return result;
}

// The exit code is passed through unchanged, so a failed archiver still gives a successful reply.
// archiveKind is whatever string the caller passes.
Json archive_result(const ArchiverOutput& output, const std::string& kind) {
  Json result = Json::object();
  result["stdout"] = output.stdout_text;
  result["stderr"] = output.stderr_text;
  result["exitCode"] = output.exit_code;
  result["archiveKind"] = kind;
  return result;
}

FsProgress progress(const std::string& current_path, const char* stage) {
  // Both counters stay 0 and the three optional fields stay empty; the final event then sets done
  // along with error or cancelled.
  return FsProgress{0, 0, current_path, stage, std::nullopt, std::nullopt, std::nullopt};
}

FsProgress failed_before_running(const std::string& current_path, std::string error) {
  FsProgress last = progress(current_path, "finalizing");
  last.done = true;
  last.error = std::move(error);
  return last;
}

bool is_blank(const std::string& text) { return trim_unicode_white_space(text).empty(); }

// Picks the last event. The run error "cancelled" sets cancelled, and any other run error becomes
// the error text. A non-zero exit takes stderr if it is not blank, else stdout, else "exit code
// N". An exit of 0 sets neither field, which marks success. For example, exit 2 with
// whitespace-only output gives "exit code 2".
FsProgress final_progress(const std::string& current_path, const Result<ArchiverOutput>& run) {
  FsProgress last = progress(current_path, "finalizing");
  last.done = true;
  if (!run) {
    if (run.error() == "cancelled") {
      last.cancelled = true;
    } else {
      last.error = run.error();
    }
  } else if (run->exit_code != 0) {
    // The archiver's own words, untrimmed, as it printed them.
    if (!is_blank(run->stderr_text)) {
      last.error = run->stderr_text;
    } else if (!is_blank(run->stdout_text)) {
      last.error = run->stdout_text;
    } else {
      last.error = "exit code " + std::to_string(run->exit_code);
    }
  }
  return last;
}

// Registered from just before "working" until the archiver has ended.
asio::awaitable<void> run_with_progress(AppHandle& app, const std::string& op_id,
                                        const std::string& current_path,
                                        ArchiveInvocation invocation) {
  // The flag is registered before "working" is emitted, so a cancel sent in reply to that event
  // finds the operation.
  ssh::CancelFlag cancel;
  ssh::progress_operation_registry().register_operation(op_id, cancel);
  ssh::emit_fs_progress(app, op_id, progress(current_path, "working"));
  // The token is copied into the job, so the blocking run sees a later request_stop made through
  // the registered flag.
  auto work = [invocation = std::move(invocation), token = cancel.get_token()] {
    return run_archive_command(invocation.program, invocation.args, invocation.working_dir, token);
  };
  auto pending = on_blocking_pool(std::move(work));
  Result<ArchiverOutput> run = co_await std::move(pending);
  // Unregistering before the final event means no cancel can reach an operation that is already
  // reported as done.
  ssh::progress_operation_registry().unregister(op_id);
  ssh::emit_fs_progress(app, op_id, final_progress(current_path, run));
}

// The existence check follows symbolic links, so a dangling link counts as a missing source. Both
// callers run this on the blocking pool.
Result<ArchiveInvocation> checked_compression(const std::string& src_path,
                                              const std::string& archive_path,
                                              const std::string& format) {
  if (!exists_following_links(src_path)) {
    return unexpected("archive.source_path_missing: " + src_path);
  }
  return compression_invocation(src_path, archive_path, format);
}

}  // namespace

// An unknown suffix is an error reply naming the lowered file name, which is empty when the name
// is not UTF-8.
asio::awaitable<Result<Json>> local_extract(std::string archive_path, std::string dest_dir) {
  auto invocation = extraction_invocation(archive_path, dest_dir);
  if (!invocation) {
    co_return unexpected("archive.unsupported_format: " + lowered_archive_name(archive_path));
  }
  auto work = [invocation = std::move(*invocation), dest_dir]() -> Result<Json> {
    static_cast<void>(create_dir_all(dest_dir));  // the archiver reports a folder it lacks
    auto run = run_archive_command(invocation.program, invocation.args, std::nullopt, {});
    if (!run) return unexpected(std::move(run).error());
    // The first argument stands for the kind of an extraction: the format is not asked for.
    return archive_result(*run, invocation.args.front());
  };
  auto pending = on_blocking_pool(std::move(work));
  Result<Json> result = co_await std::move(pending);
  co_return result;
}

// The existence check, the invocation and the run all happen in one pool job, so an unsupported
// format comes back as that job's error.
asio::awaitable<Result<Json>> local_compress(CompressRequest request) {
  auto work = [request = std::move(request)]() -> Result<Json> {
    auto invocation = checked_compression(request.srcPath, request.archivePath, request.format);
    if (!invocation) return unexpected(std::move(invocation).error());
    auto run =
        run_archive_command(invocation->program, invocation->args, invocation->working_dir, {});
    if (!run) return unexpected(std::move(run).error());
    return archive_result(*run, request.format);
  };
  auto pending = on_blocking_pool(std::move(work));
  Result<Json> result = co_await std::move(pending);
  co_return result;
}

asio::awaitable<Result<void>> local_extract_with_progress(AppHandle& app, std::string op_id,
                                                          std::string archive_path,
                                                          std::string dest_dir) {
  // Choosing the invocation only reads the name's suffix, so it runs here without the pool. A
  // failure becomes the single final event, while the coroutine still returns success.
  auto invocation = extraction_invocation(archive_path, dest_dir);
  if (!invocation) {
    ssh::emit_fs_progress(
        app, op_id,
        failed_before_running(archive_path, "archive.unsupported_format: " + archive_path));
    co_return Result<void>{};
  }
  // The result is discarded; a folder that is still missing shows up in the archiver's own final
  // error.
  static_cast<void>(create_dir_all(dest_dir));
  auto running = run_with_progress(app, op_id, archive_path, std::move(*invocation));
  co_await std::move(running);
  co_return Result<void>{};
}

asio::awaitable<Result<void>> local_compress_with_progress(AppHandle& app, std::string op_id,
                                                           std::string src_path,
                                                           std::string archive_path,
                                                           std::string format) {
  // Capturing by reference works because this coroutine stays suspended on `checking`, so its
  // parameters outlive the pool job.
  auto check = [&] { return checked_compression(src_path, archive_path, format); };
  auto checking = on_blocking_pool(std::move(check));
  Result<ArchiveInvocation> invocation = co_await std::move(checking);
  if (!invocation) {
    ssh::emit_fs_progress(app, op_id, failed_before_running(src_path, invocation.error()));
    co_return Result<void>{};
  }
  auto running = run_with_progress(app, op_id, src_path, std::move(*invocation));
  co_await std::move(running);
  co_return Result<void>{};
}

// The three probes run one after another in a single pool job. A tool that cannot be started reads
// as false.
asio::awaitable<Result<Json>> local_archive_tool_status() {
  auto probes = []() -> Result<Json> {
    Json status = Json::object();
    status["tar"] = probe_archive_tool("tar", "--version");
    // Debian's unzip exits 10 on --version; -v prints its version and exits 0.
    status["unzip"] = probe_archive_tool("unzip", "-v");
    status["zip"] = probe_archive_tool("zip", "--version");
    return status;
  };
  auto pending = on_blocking_pool(std::move(probes));
  Result<Json> result = co_await std::move(pending);
  co_return result;
}

}  // namespace ombrel::files
