#include "connections/forward_commands.hpp"

#include "connections/settled_wait.hpp"

namespace ombrel::connections {
namespace {

Result<std::shared_ptr<HostEntry>> entry_for_start(ConnectionManager& manager,
                                                   const std::string& host_id,
                                                   const std::optional<HostProfile>& host) {
  auto entry = get_connection_entry(manager, host_id);
  if (entry) return entry;
  if (!host || host->id != host_id) return unexpected(std::string("ssh.host_config_missing"));
  return ensure_connection_entry(manager, *host);
}

// The failure of this forward in the pass, not another forward's.
const Failure* failure_of(const ConnectionSnapshot& snapshot, const ForwardSpec& spec) {
  const std::string name = forward_failure_name(spec);
  for (const Failure& failure : snapshot.result.failures) {
    if (failure.kind == "tunnel" && failure.name == name) return &failure;
  }
  return nullptr;
}

// A forward that failed to start on a live session (its port taken, its bind refused) is
// told to the caller once and is no longer wanted: it never got an id to be stopped by, and
// left wanted it would fail every pass, keep the host in back-off and come up unasked once
// its port frees. The request bump lets the host settle without it at once.
void drop_failed_forward(HostEntry& entry, std::uint64_t generation, const std::string& key) {
  std::lock_guard lock(entry.demand_mutex);
  HostDemand& demand = entry.demand;
  if (demand.generation != generation) return;
  if (demand.wanted_forwards.erase(key) == 0) return;
  demand.forward_rules.erase(key);
  demand.forward_ids.erase(key);
  bump_request_locked(entry, demand);
}

}  // namespace

asio::awaitable<Result<Json>> connection_forward_start(ConnectionManager& manager,
                                                       std::string host_id, ForwardSpec spec,
                                                       std::optional<std::string> rule_id,
                                                       std::optional<HostProfile> host) {
  auto entry = entry_for_start(manager, host_id, host);
  if (!entry) co_return unexpected(std::move(entry).error());
  const std::string key = write_forward_spec(spec);
  std::uint64_t generation = 0;
  std::uint64_t request = 0;
  {
    std::lock_guard lock((*entry)->demand_mutex);
    HostDemand& demand = (*entry)->demand;
    if (rule_id) demand.forward_rules[key] = *rule_id;
    demand.wanted_forwards.insert_or_assign(key, spec);
    if (!demand.terminal_wanted) {
      demand.terminal_wanted = true;
      bump_connection_generation(manager, **entry, demand);
    }
    bump_request_locked(**entry, demand);
    generation = demand.generation;
    request = demand.request;
  }
  auto settled = co_await wait_settled_snapshot(**entry, generation, request);
  if (!settled) co_return unexpected(std::move(settled).error());
  for (const ForwardInfo& info : settled->forwards) {
    if (forward_matches(info, spec)) co_return to_json(info);
  }
  const Failure* failure = failure_of(*settled, spec);
  if (failure == nullptr) co_return unexpected(std::string("ssh.connect_failed_or_timeout"));
  std::string error = format_app_error(failure->error);
  // Without a terminal session the forward waits for the host like its panes do.
  if (!settled->terminal.sessionId.empty()) drop_failed_forward(**entry, generation, key);
  co_return unexpected(std::move(error));
}

asio::awaitable<Result<void>> connection_forward_stop(ConnectionManager& manager,
                                                      std::string host_id, std::string forward_id) {
  auto entry = get_connection_entry(manager, host_id);
  if (!entry) co_return unexpected(std::move(entry).error());
  {
    std::lock_guard lock((*entry)->demand_mutex);
    HostDemand& demand = (*entry)->demand;
    for (const auto& [key, ids] : demand.forward_ids) {
      if (std::find(ids.begin(), ids.end(), forward_id) == ids.end()) continue;
      const std::string found = key;
      demand.wanted_forwards.erase(found);
      demand.forward_rules.erase(found);
      demand.forward_ids.erase(found);
      break;
    }
  }
  const auto [generation, request] = bump_connection_request(**entry);
  auto settled = co_await wait_settled_snapshot(**entry, generation, request);
  if (!settled) co_return unexpected(std::move(settled).error());
  co_return Result<void>{};
}

asio::awaitable<Result<Json>> connection_forward_start_command(std::string host_id,
                                                               ForwardSpec spec,
                                                               std::optional<std::string> rule_id,
                                                               std::optional<HostProfile> host) {
  co_return co_await connection_forward_start(connection_manager(), std::move(host_id),
                                              std::move(spec), std::move(rule_id), std::move(host));
}

asio::awaitable<Result<void>> connection_forward_stop_command(std::string host_id,
                                                              std::string forward_id) {
  co_return co_await connection_forward_stop(connection_manager(), std::move(host_id),
                                             std::move(forward_id));
}

}  // namespace ombrel::connections
