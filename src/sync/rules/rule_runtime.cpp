/*
 * Builds a rule's starting Snapshot and writes a Snapshot as a JSON object whose keys follow the
 * struct's field order.
 */
#include "sync/rules/rule_runtime.hpp"

#include "transfers/record_write.hpp"

namespace ombrel::sync {
namespace {

template <class T>
Json optional_value(const std::optional<T>& value) {
  // An empty optional is written as null, so the lastRun, error and remoteWatch keys are present
  // in every row.
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Snapshot new_rule_runtime(const Rule& rule) {
  Snapshot out;
  out.rule = rule;
  out.status = rule.enabled ? kStatusWaiting : kStatusPaused;
  return out;
}

Json snapshot_to_json(const Snapshot& snapshot) {
  Json out = Json::object();
  out["rule"] = write_rule(snapshot.rule);
  out["status"] = snapshot.status;
  out["lastRun"] = optional_value(snapshot.last_run);
  out["results"] = transfers::path_results_to_json(snapshot.results);
  out["error"] = optional_value(snapshot.error);
  out["remoteWatch"] = optional_value(snapshot.remote_watch);
  return out;
}

}  // namespace ombrel::sync
