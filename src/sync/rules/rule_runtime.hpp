#pragma once

// The published run state of one rule: the row sync_rules_list answers with. Never stored;
// every rule starts a process with a fresh one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "sync/inventory.hpp"
#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kStatusWaiting = "waiting";
inline constexpr std::string_view kStatusPaused = "paused";
inline constexpr std::string_view kStatusPausing = "pausing";
inline constexpr std::string_view kStatusResuming = "resuming";
inline constexpr std::string_view kStatusScanning = "scanning";

// Field order is the JSON key order.
struct Snapshot {
  Rule rule;
  std::string status;
  std::optional<std::uint64_t> last_run;  // Unix seconds at the end of the last decided run
  std::vector<PathResult> results;
  std::optional<std::string> error;
  std::optional<std::string> remote_watch;  // "active", "polling" or none
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// "waiting" for an enabled rule, "paused" otherwise; nothing run yet.
Snapshot new_rule_runtime(const Rule& rule);

Json snapshot_to_json(const Snapshot& snapshot);

}  // namespace ombrel::sync
