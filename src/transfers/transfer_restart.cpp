/*
 * Restarts a recorded transfer: looks up its entry, copies its spec, refuses while a worker still
 * runs, clears the stop flags, claims the entry by setting running, then binds a spec job and
 * hands both to start_claimed_transfer.
 */
#include "transfers/transfer_restart.hpp"

#include "transfers/spec_job.hpp"

namespace ombrel::transfers {

Result<void> restart_recorded_transfer(StartEnv env, const std::string& transfer_id) {
  auto found = env.engine.board.registry.lookup(transfer_id);
  if (!found) return unexpected(std::move(found).error());
  TransferHandle entry = std::move(*found);
  std::optional<TransferSpec> spec = entry->spec().get();
  if (!spec) return unexpected(std::string("transfer has no recorded spec"));
  if (entry->running.load()) return unexpected(std::string("transfer worker has not stopped"));
  entry->cancelled().store(false);
  entry->paused().store(false);
  entry->waiting_for_connection.store(false);
  // exchange claims atomically, so a caller that lost a race since the load above fails here
  // instead of starting a second worker.
  if (entry->running.exchange(true)) return unexpected(std::string("transfer already running"));
  TransferJob job =
      spec_job(WorkerContext{env.engine, env.events}, std::move(*spec), transfer_id, entry);
  return start_claimed_transfer(env.engine, env.events, env.executor, transfer_id, std::move(entry),
                                std::move(job));
}

}  // namespace ombrel::transfers
