/*
 * Answers the transfer engine's queries as JSON: a snapshot of the board, one transfer's counters,
 * its per-path results, the limits in force and the journal's load error. Each *_in function takes
 * the engine explicitly, and the plain overloads pass transfer_engine().
 */
#include "transfers/query_commands.hpp"

#include "transfers/record_write.hpp"

namespace ombrel::transfers {

Result<Json> transfers_snapshot_in(TransferEngine& engine) {
  return snapshot_transfers(engine.board);
}

Result<Json> transfer_status_in(TransferEngine& engine, const std::string& transfer_id) {
  TransferHandle entry = engine.board.registry.find(transfer_id);
  // An unknown id is not an error here and answers JSON null, unlike transfer_results, which
  // passes lookup's error on.
  if (!entry) return Json(nullptr);
  Json out = Json::object();
  // Each counter is loaded on its own, so for a running transfer the fields may come from slightly
  // different moments.
  out["transferred"] = entry->transferred().load();
  out["total"] = entry->total().load();
  out["done"] = entry->done().load();
  out["paused"] = entry->paused().load();
  std::optional<std::string> error = entry->error().get();
  out["error"] = error ? Json(*error) : Json(nullptr);
  return out;
}

Result<Json> transfer_results_in(TransferEngine& engine, const std::string& transfer_id) {
  auto entry = engine.board.registry.lookup(transfer_id);
  if (!entry) return unexpected(std::move(entry).error());
  return path_results_to_json((*entry)->details.get());
}

Result<Json> transfer_limits_in(TransferEngine& engine, const std::optional<Limits>& limits) {
  if (limits) {
    if (auto applied = engine.scheduler.apply_limits(*limits); !applied)
      return unexpected(applied.error());
    // Saved only after the scheduler accepted the limits; a failed save answers its error although
    // the new limits are already in force.
    if (auto written = engine.journal.persist(); !written) return unexpected(written.error());
  }
  return limits_to_json(engine.scheduler.limits());
}

Result<Json> transfers_health_in(TransferEngine& engine) {
  std::optional<std::string> error = engine.journal.load_error();
  return error ? Json(*error) : Json(nullptr);
}

Result<Json> transfers_snapshot() { return transfers_snapshot_in(transfer_engine()); }
Result<Json> transfer_status(std::string transfer_id) {
  return transfer_status_in(transfer_engine(), transfer_id);
}
Result<Json> transfer_results(std::string transfer_id) {
  return transfer_results_in(transfer_engine(), transfer_id);
}
Result<Json> transfer_limits(std::optional<Limits> limits) {
  return transfer_limits_in(transfer_engine(), limits);
}
Result<Json> transfers_health() { return transfers_health_in(transfer_engine()); }

}  // namespace ombrel::transfers
