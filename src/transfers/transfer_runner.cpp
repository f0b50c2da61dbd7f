/*
 * Runs one transfer as a coroutine task. start_claimed_transfer resets the last run's outcome,
 * fills host fields from the session, publishes and persists, and only then spawns
 * run_transfer_task. That task passes the scope gate unless told to skip it, runs the job,
 * releases the scope, maps the result onto the entry's flags, clears running, notifies
 * claim_released, publishes and persists again. A set cancelled flag turns any job result into a
 * cancellation; a paused result only sends a report, and any other error goes through
 * record_failure, which can turn the entry into one waiting for its session.
 */
#include "transfers/transfer_runner.hpp"

#include <exception>

#include <asio/co_spawn.hpp>

namespace ombrel::transfers {
namespace {

std::string progress_channel(const std::string& id) {
  return std::string(kTransferChannelPrefix) + id;
}

// The gate's scope: the presentation's host id and the recorded paths; none without a spec.
std::optional<SyncScope> scope_of(const TransferEntry& entry) {
  std::optional<std::string> host_id = entry.presentation.get().host_id;
  return entry.spec().with(
      [&](const std::optional<TransferSpec>& spec) -> std::optional<SyncScope> {
        // No spec means no scope, so pass_gate_and_run runs the job without waiting at the gate.
        if (!spec) return std::nullopt;
        return build_transfer_scope(host_id, spec->session_id, spec->local_path, spec->remote_path);
      });
}

asio::awaitable<JobResult> pass_gate_and_run(TransferEngine& engine, const TransferRun& run) {
  std::optional<ScopeGuard> guard;
  if (!run.skip_scope_gate) {
    if (std::optional<SyncScope> scope = scope_of(*run.entry)) {
      // Waits until the scope is free; if taking it fails, the error becomes the run's result, the
      // job never runs, and record_outcome records it as a failure.
      auto taken = co_await engine.scopes.wait_for_transfer_scope(std::move(*scope), *run.entry);
      if (!taken) co_return unexpected(parse_app_error(taken.error()));
      guard = std::move(*taken);
    }
  }
  JobResult result = co_await run.job();
  // Released before the outcome is recorded, so that a waiting sync can start meanwhile.
  if (guard) engine.scopes.release(*guard);
  co_return result;
}

void record_failure(TransferEngine& engine, EventSink& events, const TransferRun& run,
                    const AppError& error) {
  TransferEntry& entry = *run.entry;
  const std::string display = format_app_error(error);
  entry.paused().store(false);
  entry.done().store(true);
  entry.error().set(display);
  // A session that is no longer registered turns the failure into a wait: done is cleared again so
  // the ticker's restart_if_online can pick the entry up. Cancellation, a spec without a session,
  // or a missing session_registered callback leave it done.
  if (!entry.cancelled().load() && run.session_id && engine.sessions.session_registered &&
      !engine.sessions.session_registered(*run.session_id)) {
    entry.waiting_for_connection.store(true);
    entry.done().store(false);
  }
  entry.spec().with([&](const std::optional<TransferSpec>& spec) {
    if (!spec) return;
    const bool upload = spec->direction == TransferDirection::kUpload;
    // The detail row names the source side (the local path for an upload, the remote path
    // otherwise), with outcome "cancelled" only for a cancellation error.
    PathResult result{upload ? spec->local_path : spec->remote_path, std::nullopt,
                      error_is(error, "cancelled") ? "cancelled" : "failed", display};
    entry.details.with(
        [&](std::vector<PathResult>& details) { details.push_back(std::move(result)); });
  });
  TransferProgress report;
  report.transferred = entry.transferred().load();
  report.total = entry.total().load();
  // done is reported only when the entry is not waiting, so the interface sees a waiting entry as
  // unfinished.
  report.done = !entry.waiting_for_connection.load();
  report.error = display;
  report_transfer_progress(engine.board, events, progress_channel(run.id), report);
}

void record_outcome(TransferEngine& engine, EventSink& events, const TransferRun& run,
                    JobResult result) {
  TransferEntry& entry = *run.entry;
  // A cancellation wins over whatever the job returned, even a success.
  if (entry.cancelled().load()) result = unexpected(parse_app_error("cancelled"));
  TransferProgress report;
  if (result) {
    entry.paused().store(false);
    entry.done().store(true);
    report.transferred = entry.transferred().load();
    report.total = entry.total().load();
    report.done = true;
    report_transfer_progress(engine.board, events, progress_channel(run.id), report);
    entry.waiting_for_connection.store(false);
    return;
  }
  // A pause leaves done false and the error unset; only a paused report is sent.
  if (error_is(result.error(), "paused")) {
    report.transferred = entry.transferred().load();
    report.total = entry.total().load();
    report.paused = true;
    report_transfer_progress(engine.board, events, progress_channel(run.id), report);
  } else {
    record_failure(engine, events, run, result.error());
  }
  // The session went away under the run: it waits for the ticker to restart it.
  if (entry.waiting_for_connection.load() && !entry.cancelled().load()) {
    entry.paused().store(false);
    entry.done().store(false);
  }
}

}  // namespace

asio::awaitable<void> run_transfer_task(TransferEngine& engine, EventSink& events,
                                        TransferRun run) {
  JobResult result = co_await pass_gate_and_run(engine, run);
  record_outcome(engine, events, run, std::move(result));
  // running is cleared only after the outcome is on the entry, so a restart woken by
  // claim_released sees the final flags.
  run.entry->running.store(false);
  run.entry->claim_released.notify();
  publish_transfer_change(engine.board, events, run.id, *run.entry);
  // A failed journal write is only announced as an event; the task still completes.
  if (auto written = engine.journal.persist(run.id); !written) {
    emit_event(events, kPersistenceError, Json(format_app_error(parse_app_error(written.error()))));
  }
}

Result<void> start_claimed_transfer(TransferEngine& engine, EventSink& events,
                                    asio::any_io_executor executor, const std::string& id,
                                    TransferHandle entry, TransferJob job, bool skip_scope_gate) {
  // Clears the last outcome. The speed sample restarts at the current byte count with rate 0, so
  // the ticker measures only this run's progress.
  entry->done().store(false);
  entry->speed.set(SpeedSample{engine.clock->now(), entry->transferred().load(), 0.0});
  entry->error().set(std::nullopt);
  entry->last_progress.set(std::nullopt);
  std::optional<std::string> session_id =
      entry->spec().with([](const std::optional<TransferSpec>& spec) -> std::optional<std::string> {
        if (!spec) return std::nullopt;
        return spec->session_id;
      });
  const Presentation presentation = entry->presentation.get();
  // Host fields are filled only where they are missing, and only when a host_of_session callback
  // exists and knows the session.
  if (session_id && (!presentation.host_id || !presentation.host_name) &&
      engine.sessions.host_of_session) {
    if (auto host = engine.sessions.host_of_session(*session_id)) {
      entry->presentation.with([&](Presentation& current) {
        if (!current.host_id) current.host_id = host->id;
        if (!current.host_name) current.host_name = host->name;
      });
    }
  }
  publish_transfer_change(engine.board, events, id, *entry);
  // The journal is written before the task starts; on failure running is reset, which gives the
  // claim back, and the write error is returned without spawning anything.
  if (auto written = engine.journal.persist(id); !written) {
    entry->running.store(false);
    return written;
  }
  TransferRun run{id, std::move(session_id), std::move(entry), skip_scope_gate, std::move(job)};
  asio::co_spawn(executor, run_transfer_task(engine, events, std::move(run)),
                 [](std::exception_ptr error) {
                   // An exception escaping the task is rethrown from the completion handler, so it
                   // propagates out of whatever is running the executor.
                   if (error) std::rethrow_exception(error);
                 });
  return {};
}

}  // namespace ombrel::transfers
