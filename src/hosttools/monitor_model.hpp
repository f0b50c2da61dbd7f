#pragma once

// What the host monitor publishes for a host: its figures, the session they come from and a
// short history, as the records the interface reads.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "hosttools/metrics_probe.hpp"

namespace ombrel::hosttools {

struct Network {
  std::optional<double> rxBytesPerSec;
  std::optional<double> txBytesPerSec;
};

struct Metrics {
  std::string status = "idle";  // idle, loading, ready, unsupported, error, offline
  std::optional<std::string> platform;
  std::optional<double> cpuPercent;
  Usage memory;
  Usage disk;
  Network network;
  std::optional<std::uint64_t> lastUpdatedAt;
  std::optional<AppError> error;
};

inline constexpr std::size_t kHistoryLength = 120;

struct History {
  using Series = std::deque<std::optional<double>>;
  Series cpu;
  Series memory;
  Series network;
  Series networkRx;
  Series networkTx;
};

struct MonitorEntry {
  Metrics metrics;
  std::optional<std::string> activeSessionId;
  std::optional<History> history;
};

Metrics idle_metrics();
// Five empty series when there is no history; an existing one is left alone.
void init_history(MonitorEntry& entry);
// One element per series from the metrics; the oldest goes past kHistoryLength.
void append_history(History& history, const Metrics& metrics);

Json to_json(const Metrics& metrics);
Json to_json(const MonitorEntry& entry);
Json monitor_report_json(const std::string& host_id, std::uint64_t generation,
                         std::uint64_t revision, const MonitorEntry* entry,
                         std::optional<std::uint64_t> latency_ms);

}  // namespace ombrel::hosttools
