/*
 * Picks due rules under the registry lock and runs the timer loop that hands each one to a
 * starter. Each pass first lets check_transports make rules due at once where the remote transport
 * no longer fits. It then walks records in map order, skipping disabled, running, load-failed or
 * not-yet-due rules. An online rule also needs a scope taken without waiting.
 */
#include "sync/rule_run/rule_scheduler.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel::sync {
namespace {

void check_transports(SyncRuleState& state, const SchedulerEnv& env) {
  for (auto& [id, watch] : state.remote_watches) {
    const auto record = state.records.find(id);
    if (record == state.records.end()) continue;
    // When check_remote_transport returns true, the due time is erased so is_due treats the rule
    // as due at once, and the runtime's remote watch view is cleared.
    if (!check_remote_transport(watch, env.session_of_host(record->second.rule.host_id))) {
      continue;
    }
    state.next_due.erase(id);
    if (auto runtime = state.runtimes.find(id); runtime != state.runtimes.end()) {
      runtime->second.remote_watch.reset();
    }
  }
}

bool is_due(const SyncRuleState& state, const std::string& id, const Rule& rule,
            std::chrono::steady_clock::time_point now) {
  if (!rule.enabled || state.load_error || state.running.contains(id)) return false;
  const auto due = state.next_due.find(id);
  // No next_due entry means due now.
  return due == state.next_due.end() || now >= due->second;
}

}  // namespace

std::vector<DueRule> pick_due_rules(SyncRuleState& state, const SchedulerEnv& env) {
  check_transports(state, env);
  const auto now = env.now();
  std::vector<DueRule> picked;
  for (const auto& [id, record] : state.records) {
    if (!is_due(state, id, record.rule, now)) continue;
    std::optional<std::string> session = env.session_of_host(record.rule.host_id);
    std::unique_ptr<HeldScope> scope;
    // Offline rules are picked too, without a scope; their run ends with NoDecision.
    if (session) {
      transfers::SyncScope wanted = transfers::build_transfer_scope(
          record.rule.host_id, *session, record.rule.local_path, record.rule.remote_path);
      std::optional<transfers::ScopeGuard> guard = env.scopes->acquire(wanted, true);
      if (!guard) continue;  // overlapping work runs: due again at the next pass
      scope = std::make_unique<HeldScope>(*env.scopes, std::move(*guard));
    }
    picked.push_back(DueRule{record, std::move(session), std::move(scope)});
  }
  // Marked running only after the loop and only when picked, so a rule whose scope was busy stays
  // eligible next pass.
  for (const DueRule& due : picked) state.running.insert(due.record.rule.id);
  return picked;
}

asio::awaitable<void> run_sync_scheduler(SyncRuleRegistry& registry, SchedulerEnv env,
                                         std::chrono::milliseconds pause,
                                         std::function<void(DueRule)> start_run) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (true) {
    // The pause precedes every pass, the first included; start_run is called after the lock is
    // released.
    timer.expires_after(pause);
    co_await timer.async_wait(asio::use_awaitable);
    std::vector<DueRule> picked =
        registry.locked([&](SyncRuleState& state) { return pick_due_rules(state, env); });
    for (DueRule& due : picked) start_run(std::move(due));
  }
}

}  // namespace ombrel::sync
