#pragma once

// The last step of every rule run, under the rule store's lock: the confirmed baseline
// saved, the watches put back or stopped, the published run state with its status, error
// and results, and the rule's next due time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sync/rule_run/run_outcome.hpp"
#include "sync/rules/sync_rule_registry.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kStatusWatching = "watching";
inline constexpr std::string_view kStatusSyncing = "syncing";
inline constexpr std::string_view kStatusError = "error";
inline constexpr std::string_view kStatusConflict = "conflict";
inline constexpr std::string_view kRulesEvent = "sync://rules";

struct RunEndContext {
  // The host's file session now (the scheduler's lookup).
  std::function<std::optional<std::string>(const std::string& host_id)> session_of_host;
  std::chrono::steady_clock::time_point now;
  std::uint64_t unix_now = 0;
  // "sync://rules" with the rule's run state, emitted before the lock is given back.
  std::function<void(const Snapshot&)> publish;
};

// With the lock held. Takes the watch states out of `end`.
void finish_rule_run(SyncRuleState& state, RunEnd& end, const RunEndContext& context);

}  // namespace ombrel::sync
