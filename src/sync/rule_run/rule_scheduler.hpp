#pragma once

// When rules run: one task for the life of the core that, once a second, resets remote
// watches whose host moved to another file session, picks the rules that are due in id
// order and starts one detached run for each. A run with a session holds an exclusive scope
// over its roots, taken here without waiting: a rule whose roots are busy stays due and is
// tried again at the next pass.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "sync/held_scope.hpp"
#include "sync/rule_run/rule_timing.hpp"
#include "sync/rules/sync_rule_registry.hpp"
#include "transfers/sync_scope.hpp"

namespace ombrel::sync {

// What a run is started with.
struct DueRule {
  Record record;                       // as it stood when the rule was picked
  std::optional<std::string> session;  // the host's file session then; none when offline
  std::unique_ptr<HeldScope> scope;    // held until the run ends; none without a session
};

struct SchedulerEnv {
  std::function<std::optional<std::string>(const std::string& host_id)> session_of_host;
  transfers::ScopeGate* scopes = nullptr;
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// One pass under the lock the caller holds: the transport check, then the due rules in id
// order, each entered into `running`.
std::vector<DueRule> pick_due_rules(SyncRuleState& state, const SchedulerEnv& env);

// The task body: a pass after every `pause`, each due rule handed to `start_run`. Ends only
// with the runtime that runs it.
asio::awaitable<void> run_sync_scheduler(SyncRuleRegistry& registry, SchedulerEnv env,
                                         std::chrono::milliseconds pause,
                                         std::function<void(DueRule)> start_run);

}  // namespace ombrel::sync
