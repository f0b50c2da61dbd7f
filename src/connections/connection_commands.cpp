/*
 * Implements the connection commands on a ConnectionManager. Each one finds or creates the host's
 * entry, changes its demand under demand_mutex, bumps either the generation (a rebuild) or only
 * the request, and copies both counters. After releasing the lock it awaits the supervisor's
 * settled snapshot for exactly that pair. Initialization works differently: it replaces the config
 * cache and creates entries for every configured host before replying with all snapshots. The
 * `_command` wrappers at the end bind these functions to the process-wide manager and convert the
 * owner argument and the results.
 */
#include "connections/connection_commands.hpp"

#include "connections/config_cache.hpp"
#include "connections/host_key_prompts.hpp"
#include "connections/quick_secrets.hpp"
#include "connections/settled_wait.hpp"

namespace ombrel::connections {
namespace {

// Any value other than "terminal" maps to the file owner; OwnerArg admits only the two names.
SessionOwner owner_of(const OwnerArg& owner) {
  return owner.value() == "terminal" ? SessionOwner::kTerminal : SessionOwner::kFile;
}

bool has_file_work_waiting(const ConnectionHooks& hooks, const std::string& host_id) {
  // A host has file work when the transfer engine holds transfers waiting for it, or when folder
  // sync has an enabled rule on it. A hook that is not registered counts as no work.
  if (hooks.session_drop && hooks.session_drop->has_waiting_transfers(host_id)) return true;
  return hooks.sync_rules && hooks.sync_rules->has_enabled_rule(host_id);
}

Json all_snapshots(ConnectionManager& manager) {
  Json snapshots = Json::array();
  for (const auto& entry : manager.entries())
    snapshots.push_back(to_json(snapshot_of_entry(*entry)));
  return snapshots;
}

// Ids of wanted panes whose published state has not exited.
Json live_pane_ids(const HostDemand& demand, const ConnectionSnapshot& snapshot) {
  Json ids = Json::array();
  for (const auto& [id, spec] : demand.panes) {
    // A pane the snapshot does not list yet counts as live; only a listed pane with the same id
    // and status "exited" is left out.
    const bool exited = std::any_of(
        snapshot.panes.begin(), snapshot.panes.end(),
        [&](const PaneState& pane) { return pane.id == id && pane.status == "exited"; });
    if (!exited) ids.push_back(id);
  }
  return ids;
}

}  // namespace

Result<Json> connections_initialize(ConnectionManager& manager, Json config) {
  // The cache is replaced before any entry is ensured, so supervisors started below already find
  // this document in it.
  connection_config_cache().replace(config);
  const std::vector<HostProfile> profiles = hosts_from_config(config);
  manager.mark_initialized();
  const ConnectionHooks hooks = manager.hooks();
  for (const HostProfile& profile : profiles) {
    // Checked before the entry is ensured. Hosts with waiting file work get file_wanted with only
    // a request bump, not a generation bump, so nothing is torn down.
    const bool file_work = has_file_work_waiting(hooks, profile.id);
    auto entry = ensure_connection_entry(manager, profile);
    // The first host whose entry cannot be made ends the command with that error; entries already
    // made stay registered.
    if (!entry) return unexpected(std::move(entry).error());
    if (!file_work) continue;
    std::lock_guard lock((*entry)->demand_mutex);
    (*entry)->demand.file_wanted = true;
    bump_request_locked(**entry, (*entry)->demand);
  }
  Json reply = Json::object();
  reply["connections"] = all_snapshots(manager);
  reply["hostKeys"] = host_key_prompts().open_requests();
  // Without a stored workspace the reply holds a null Json.
  reply["workspace"] = manager.workspace().value_or(Json());
  reply["monitor"] = hooks.monitor ? hooks.monitor->reports() : Json::array();
  return reply;
}

asio::awaitable<Result<std::string>> connection_ensure(ConnectionManager& manager, HostProfile host,
                                                       SessionOwner owner) {
  auto entry = ensure_connection_entry(manager, host);
  if (!entry) co_return unexpected(std::move(entry).error());
  std::uint64_t generation = 0;
  std::uint64_t request = 0;
  {
    std::lock_guard lock((*entry)->demand_mutex);
    HostDemand& demand = (*entry)->demand;
    // Only a new want replaces the profile and bumps the generation. Asking again for an owner
    // that is already wanted bumps only the request, so an existing session is looked at again
    // rather than rebuilt.
    if (!demand.wanted(owner)) {
      demand.profile = std::move(host);
      demand.wanted(owner) = true;
      bump_connection_generation(manager, **entry, demand);
    }
    bump_request_locked(**entry, demand);
    // The pair is copied under the lock, so the wait belongs to this change even if another
    // command bumps the counters before it begins.
    generation = demand.generation;
    request = demand.request;
  }
  auto settled = co_await wait_settled_snapshot(**entry, generation, request);
  if (!settled) co_return unexpected(std::move(settled).error());
  co_return owner_session_of(*settled, owner);
}

asio::awaitable<Result<void>> connection_disconnect(ConnectionManager& manager,
                                                    std::string host_id) {
  auto entry = get_connection_entry(manager, host_id);
  if (!entry) co_return unexpected(std::move(entry).error());
  std::uint64_t generation = 0;
  std::uint64_t request = 0;
  {
    std::lock_guard lock((*entry)->demand_mutex);
    HostDemand& demand = (*entry)->demand;
    // Every transport want and forward is dropped and the generation is bumped, so the supervisor
    // tears the host down; demand.panes is left as it is.
    demand.terminal_wanted = false;
    demand.file_wanted = false;
    demand.wanted_forwards.clear();
    demand.forward_rules.clear();
    demand.forward_ids.clear();
    bump_connection_generation(manager, **entry, demand);
    generation = demand.generation;
    request = demand.request;
  }
  auto settled = co_await wait_settled_snapshot(**entry, generation, request);
  if (!settled) co_return unexpected(std::move(settled).error());

  // Only quick hosts go further: once settled, their entry is removed from the registry.
  if (!is_quick_host(host_id)) co_return Result<void>{};
  // The registry lock is taken before the demand lock, the same order ensure_connection_entry
  // uses.
  std::lock_guard registry_lock(manager.registry_mutex());
  std::lock_guard lock((*entry)->demand_mutex);
  HostDemand& demand = (*entry)->demand;
  // The quick host is kept when a pane still wants it, or when another command has bumped the
  // generation since this disconnect; removing it then would drop that newer demand.
  if (!demand.panes.empty() || demand.generation != generation) co_return Result<void>{};
  // The quick password named by auth.passwordId is forgotten; a profile without a string
  // passwordId forgets nothing.
  if (demand.profile.auth.is_object()) {
    auto password = demand.profile.auth.find("passwordId");
    if (password != demand.profile.auth.end() && password->is_string())
      process_quick_secrets().forget(password->get<std::string>());
  }
  // The entry is flagged and bumped once more before it is erased, so its supervisor is woken with
  // the removal in its demand.
  demand.quick_host_removed = true;
  bump_connection_generation(manager, **entry, demand);
  manager.registry_locked().erase(host_id);
  co_return Result<void>{};
}

asio::awaitable<Result<ReconnectResult>> connection_reconnect(ConnectionManager& manager,
                                                              std::string host_id,
                                                              HostProfile host) {
  auto entry = ensure_connection_entry(manager, host);
  if (!entry) co_return unexpected(std::move(entry).error());
  if (host.id != host_id) co_return unexpected(std::string("ssh.host_config_missing"));
  std::uint64_t generation = 0;
  std::uint64_t request = 0;
  {
    std::lock_guard lock((*entry)->demand_mutex);
    HostDemand& demand = (*entry)->demand;
    demand.profile = std::move(host);
    // Reconnect always bumps the generation, forcing a rebuild even when the terminal was already
    // wanted; file_wanted keeps its value.
    demand.terminal_wanted = true;
    bump_connection_generation(manager, **entry, demand);
    generation = demand.generation;
    request = demand.request;
  }
  auto settled = co_await wait_settled_snapshot(**entry, generation, request);
  if (!settled) co_return unexpected(std::move(settled).error());
  co_return settled->result;
}

Result<Json> connection_resources(ConnectionManager& manager, const std::string& host_id) {
  auto entry = get_connection_entry(manager, host_id);
  if (!entry) return unexpected(std::move(entry).error());
  // The demand stays locked while the reply is built, so its flags and panes cannot change midway.
  std::lock_guard lock((*entry)->demand_mutex);
  const HostDemand& demand = (*entry)->demand;
  const ConnectionSnapshot snapshot = snapshot_of_entry(**entry);
  Json tunnels = Json::array();
  for (const ForwardInfo& info : snapshot.forwards)
    tunnels.push_back(Json{{"forward", to_json(info)}});
  Json pool = Json::array();
  for (const PoolSessionState& state : snapshot.terminalPool) pool.push_back(to_json(state));
  Json reply = Json::object();
  reply["paneIds"] = live_pane_ids(demand, snapshot);
  reply["terminalTransportActive"] = demand.terminal_wanted;
  reply["fileTransportActive"] = demand.file_wanted;
  reply["terminalSessionId"] = snapshot.terminal.sessionId;
  reply["fileSessionId"] = snapshot.file.sessionId;
  reply["terminalPool"] = std::move(pool);
  reply["activeTunnels"] = std::move(tunnels);
  // hasActive is taken from the demand, not the snapshot. A host that is still connecting counts
  // as active, and so does one whose panes have all exited but are still in demand.panes.
  reply["hasActive"] = demand.terminal_wanted || demand.file_wanted || !demand.panes.empty() ||
                       !demand.wanted_forwards.empty();
  return reply;
}

asio::awaitable<Result<Json>> connections_initialize_command(Json config) {
  co_return connections_initialize(connection_manager(), std::move(config));
}

asio::awaitable<Result<std::string>> connection_ensure_command(HostProfile host, OwnerArg owner) {
  co_return co_await connection_ensure(connection_manager(), std::move(host), owner_of(owner));
}

asio::awaitable<Result<std::string>> connection_session_command(std::string host_id,
                                                                OwnerArg owner) {
  co_return co_await wait_owner_session(connection_manager(), std::move(host_id), owner_of(owner));
}

asio::awaitable<Result<void>> connection_disconnect_command(std::string host_id) {
  co_return co_await connection_disconnect(connection_manager(), std::move(host_id));
}

asio::awaitable<Result<Json>> connection_reconnect_command(std::string host_id, HostProfile host) {
  auto result =
      co_await connection_reconnect(connection_manager(), std::move(host_id), std::move(host));
  if (!result) co_return unexpected(std::move(result).error());
  co_return to_json(*result);
}

Result<Json> connection_resources_command(std::string host_id) {
  return connection_resources(connection_manager(), host_id);
}

}  // namespace ombrel::connections
