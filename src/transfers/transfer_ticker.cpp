/*
 * Runs the engine's periodic pass. run_transfer_ticker sleeps kTickerPause and then calls tick,
 * which persists the journal on the blocking pool and reports a new failure once. For a snapshot
 * of the registry, it then updates each speed average, republishes running entries and tries to
 * restart entries waiting for a connection.
 */
#include "transfers/transfer_ticker.hpp"

#include "transfers/journal_file.hpp"
#include "transfers/local_calls.hpp"
#include "transfers/transfer_restart.hpp"
#include "transfers/transfer_runner.hpp"

namespace ombrel::transfers {

asio::awaitable<void> TransferTicker::tick() {
  TransferJournal& journal = env_.engine.journal;
  Result<void> written = co_await on_blocking_pool([&journal] { return journal.persist(); });
  write_journal(std::move(written));
  // clone_all takes a snapshot, so the registry lock is not held while entries are published or
  // restarted.
  for (const auto& [id, entry] : env_.engine.board.registry.clone_all()) {
    update_speed(*entry);
    if (entry->running.load()) {
      publish_transfer_change(env_.engine.board, env_.events, id, *entry);
    }
    restart_if_online(id, *entry);
  }
}

void TransferTicker::write_journal(Result<void> written) {
  if (written) {
    last_reported_error_.clear();
    return;
  }
  std::string display = format_app_error(parse_app_error(written.error()));
  // Each attempt names a temporary file of its own; the failure is the same.
  std::string failure = failure_without_temporary_name(display);
  // The same failure is reported only once until a success clears last_reported_error_.
  if (failure == last_reported_error_) return;
  last_reported_error_ = std::move(failure);
  emit_event(env_.events, kPersistenceError, Json(std::move(display)));
}

void TransferTicker::update_speed(TransferEntry& entry) {
  const auto now = env_.engine.clock->now();
  const std::uint64_t transferred = entry.transferred().load();
  const bool moving = entry.running.load() && !entry.paused().load();
  entry.speed.with([&](SpeedSample& sample) {
    const std::chrono::duration<double> elapsed = now - sample.at;
    // A sample is replaced at most once per kSpeedWindow.
    if (elapsed < kSpeedWindow) return;
    // An exponential average: 600000 bytes in 0.75 s is 800000 B/s, and with an old rate of 500000
    // the new one is 0.6*800000 + 0.4*500000 = 680000. A count that went down gives delta 0, and a
    // stopped or paused entry drops to 0.
    const double delta = transferred > sample.bytes ? double(transferred - sample.bytes) : 0.0;
    const double rate =
        moving ? kSpeedWeight * (delta / elapsed.count()) + (1.0 - kSpeedWeight) * sample.rate
               : 0.0;
    sample = SpeedSample{now, transferred, rate};
  });
}

void TransferTicker::restart_if_online(const std::string& id, TransferEntry& entry) {
  // The only candidates are entries waiting for their session that are not done, paused, cancelled
  // or running.
  if (!entry.waiting_for_connection.load() || entry.done().load() || entry.paused().load() ||
      entry.cancelled().load() || entry.running.load()) {
    return;
  }
  const Presentation presentation = entry.presentation.get();
  if (!presentation.host_id || !env_.engine.sessions.online_session_of_host) return;
  std::optional<std::string> session =
      env_.engine.sessions.online_session_of_host(*presentation.host_id);
  if (!session) return;
  // When the owning sync is disabled, the entry is parked as paused instead of restarted, so later
  // passes skip it.
  if (!env_.engine.sync_guard->sync_owner_enabled(presentation.task_id)) {
    entry.paused().store(true);
    entry.waiting_for_connection.store(false);
    publish_transfer_change(env_.engine.board, env_.events, id, entry);
    return;
  }
  // The spec is pointed at the host's current online session before the restart copies it.
  entry.spec().with([&](std::optional<TransferSpec>& spec) {
    if (spec) spec->session_id = *session;
  });
  entry.waiting_for_connection.store(false);
  if (auto restarted = restart_recorded_transfer(env_, id); !restarted) {
    // A failed restart is kept as the entry's error. waiting_for_connection is already cleared, so
    // later passes do not retry it unless something sets it again.
    entry.error().set(format_app_error(parse_app_error(restarted.error())));
  }
  publish_transfer_change(env_.engine.board, env_.events, id, entry);
}

asio::awaitable<void> run_transfer_ticker(StartEnv env) {
  TransferTicker ticker(env);
  while (true) {
    co_await env.engine.clock->sleep_for(kTickerPause);
    co_await ticker.tick();
  }
}

}  // namespace ombrel::transfers
