/*
 * Turns a host's monitor entry into the JSON record the interface reads, and keeps its history
 * series short. Absent optional values are written as JSON null, so every key is present in every
 * record. append_history adds one value to each of the five series per call, so the series stay
 * the same length and line up by index, and each drops its oldest value once it passes
 * kHistoryLength.
 */
#include "hosttools/monitor_model.hpp"

namespace ombrel::hosttools {
namespace {

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json to_json(const Usage& usage) {
  Json json = Json::object();
  json["used"] = optional_json(usage.used);
  json["total"] = optional_json(usage.total);
  json["percent"] = optional_json(usage.percent);
  return json;
}

Json to_json(const History::Series& series) {
  Json json = Json::array();
  for (const auto& value : series) json.push_back(optional_json(value));
  return json;
}

void push_capped(History::Series& series, std::optional<double> value) {
  // Pushing the 121st value drops the first, so a series holds at most the latest kHistoryLength
  // values.
  series.push_back(value);
  while (series.size() > kHistoryLength) series.pop_front();
}

}  // namespace

Metrics idle_metrics() { return Metrics{}; }

void init_history(MonitorEntry& entry) {
  if (!entry.history) entry.history = History{};
}

void append_history(History& history, const Metrics& metrics) {
  const auto& rx = metrics.network.rxBytesPerSec;
  const auto& tx = metrics.network.txBytesPerSec;
  std::optional<double> sum;
  // The combined figure is null only when both rates are missing; a single missing direction
  // counts as zero, so rx 300 with no tx gives 300.
  if (rx || tx) sum = rx.value_or(0) + tx.value_or(0);
  push_capped(history.cpu, metrics.cpuPercent);
  push_capped(history.memory, metrics.memory.percent);
  push_capped(history.network, sum);
  push_capped(history.networkRx, rx);
  push_capped(history.networkTx, tx);
}

Json to_json(const Metrics& metrics) {
  Json json = Json::object();
  json["status"] = metrics.status;
  json["platform"] = optional_json(metrics.platform);
  json["cpuPercent"] = optional_json(metrics.cpuPercent);
  json["memory"] = to_json(metrics.memory);
  json["disk"] = to_json(metrics.disk);
  Json network = Json::object();
  network["rxBytesPerSec"] = optional_json(metrics.network.rxBytesPerSec);
  network["txBytesPerSec"] = optional_json(metrics.network.txBytesPerSec);
  json["network"] = std::move(network);
  json["lastUpdatedAt"] = optional_json(metrics.lastUpdatedAt);
  json["error"] = metrics.error ? app_error_to_json(*metrics.error) : Json(nullptr);
  return json;
}

Json to_json(const MonitorEntry& entry) {
  Json json = Json::object();
  json["metrics"] = to_json(entry.metrics);
  json["activeSessionId"] = optional_json(entry.activeSessionId);
  // A missing history is written as null rather than as empty arrays, so readers can tell an
  // uninitialised history from one with no values yet.
  if (entry.history) {
    Json history = Json::object();
    history["cpu"] = to_json(entry.history->cpu);
    history["memory"] = to_json(entry.history->memory);
    history["network"] = to_json(entry.history->network);
    history["networkRx"] = to_json(entry.history->networkRx);
    history["networkTx"] = to_json(entry.history->networkTx);
    json["history"] = std::move(history);
  } else {
    json["history"] = nullptr;
  }
  return json;
}

Json monitor_report_json(const std::string& host_id, std::uint64_t generation,
                         std::uint64_t revision, const MonitorEntry* entry,
                         std::optional<std::uint64_t> latency_ms) {
  Json json = Json::object();
  json["hostId"] = host_id;
  json["generation"] = generation;
  json["revision"] = revision;
  // A null entry pointer gives "entry": null while the other fields are still filled in.
  json["entry"] = entry ? to_json(*entry) : Json(nullptr);
  json["latencyMs"] = optional_json(latency_ms);
  return json;
}

}  // namespace ombrel::hosttools
