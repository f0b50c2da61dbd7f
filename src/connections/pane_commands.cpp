/*
 * Maps the interface's pane commands onto each host entry's wanted pane set. connection_panes
 * regroups the full pane list by host and creates missing entries from the given profiles. Holding
 * the registry lock and then each entry's demand lock, it replaces every registered host's set, so
 * hosts absent from the list lose all their panes. Changing a set bumps the entry's request
 * counter. The single-pane commands then wait in wait_settled_snapshot for the snapshot answering
 * the generation and request they read or bumped.
 */
#include "connections/pane_commands.hpp"

#include <map>
#include <memory>
#include <utility>

#include "connections/settled_wait.hpp"

namespace ombrel::connections {
namespace {

using PaneSet = std::map<std::string, PaneSpec>;

// host id -> (pane id -> spec); a later pane with the same id in the same host wins.
std::map<std::string, PaneSet> panes_by_host(std::vector<PaneSpec> panes) {
  std::map<std::string, PaneSet> grouped;
  for (PaneSpec& pane : panes) {
    // Ids are copied before the move, since the moved-from pane must not supply the map keys.
    const std::string host_id = pane.hostId;
    const std::string pane_id = pane.id;
    grouped[host_id].insert_or_assign(pane_id, std::move(pane));
  }
  return grouped;
}

// Applies the host's new pane set; false when it is the same set.
bool replace_panes_locked(ConnectionManager& manager, HostEntry& entry, HostDemand& demand,
                          PaneSet wanted) {
  // Equal sets bump nothing, so resending an unchanged pane list leaves the host's counters alone.
  if (wanted == demand.panes) return false;
  const bool adds_a_pane = std::any_of(wanted.begin(), wanted.end(), [&](const auto& item) {
    return !demand.panes.contains(item.first);
  });
  demand.panes = std::move(wanted);
  // A new connection generation starts only when a new pane id appears while no terminal is
  // wanted. {a} to {a,b} with terminal_wanted false sets it and bumps the generation; {a,b} to {a}
  // only bumps the request, and terminal_wanted stays true.
  if (adds_a_pane && !demand.terminal_wanted) {
    demand.terminal_wanted = true;
    bump_connection_generation(manager, entry, demand);
  }
  bump_request_locked(entry, demand);
  return true;
}

// The first entry, in registry order, that wants the pane.
std::shared_ptr<HostEntry> entry_wanting(ConnectionManager& manager, const std::string& pane_id) {
  // The registry lock is taken before each entry's demand lock, the same order connection_panes
  // uses.
  std::lock_guard registry_lock(manager.registry_mutex());
  for (const auto& [id, entry] : manager.registry_locked()) {
    std::lock_guard lock(entry->demand_mutex);
    if (entry->demand.panes.contains(pane_id)) return entry;
  }
  return nullptr;
}

// The pane whose published state carries the channel, searched in registry order.
std::optional<std::string> pane_of_channel(ConnectionManager& manager,
                                           const std::string& channel_id) {
  std::lock_guard registry_lock(manager.registry_mutex());
  for (const auto& [id, entry] : manager.registry_locked()) {
    for (const PaneState& pane : snapshot_of_entry(*entry).panes)
      if (pane.backendId == channel_id) return pane.id;
  }
  return std::nullopt;
}

}  // namespace

Result<void> connection_panes(ConnectionManager& manager, std::vector<PaneSpec> panes,
                              const std::vector<HostProfile>& hosts,
                              std::optional<Json> workspace) {
  // A null or absent workspace leaves the mirror as it was.
  if (workspace && !workspace->is_null()) manager.set_workspace(std::move(workspace));
  std::map<std::string, PaneSet> grouped = panes_by_host(std::move(panes));
  for (const HostProfile& profile : hosts) {
    // Entries are created only for hosts that have panes and no entry. A failed creation returns
    // before any pane set changes, but entries already created for earlier profiles remain.
    if (!grouped.contains(profile.id) || get_connection_entry(manager, profile.id)) continue;
    if (auto entry = ensure_connection_entry(manager, profile); !entry)
      return unexpected(std::move(entry).error());
  }

  std::lock_guard registry_lock(manager.registry_mutex());
  auto& registry = manager.registry_locked();
  // Every host is checked before any set is replaced, so one missing host leaves all hosts' panes
  // unchanged.
  for (const auto& [host_id, set] : grouped) {
    if (!registry.contains(host_id)) return unexpected(std::string("ssh.host_config_missing"));
  }
  for (const auto& [host_id, entry] : registry) {
    auto wanted = grouped.find(host_id);
    std::lock_guard lock(entry->demand_mutex);
    // Hosts not in the list get an empty set; the returned changed flag is not used.
    replace_panes_locked(manager, *entry, entry->demand,
                         wanted == grouped.end() ? PaneSet{} : std::move(wanted->second));
  }
  return Result<void>{};
}

asio::awaitable<Result<Json>> connection_pane(ConnectionManager& manager, std::string pane_id,
                                              std::string host_id) {
  auto entry = get_connection_entry(manager, host_id);
  if (!entry) co_return unexpected(std::move(entry).error());
  std::uint64_t generation = 0;
  std::uint64_t request = 0;
  {
    // Generation and request are read under the lock and awaited after it is released, so the wait
    // answers the demand as it stood when the call began.
    std::lock_guard lock((*entry)->demand_mutex);
    if (!(*entry)->demand.panes.contains(pane_id))
      co_return unexpected(std::string("ssh.connection_superseded"));
    generation = (*entry)->demand.generation;
    request = (*entry)->demand.request;
  }
  auto settled = co_await wait_settled_snapshot(**entry, generation, request);
  if (!settled) co_return unexpected(std::move(settled).error());
  // A settled snapshot without the pane means a later pane list dropped it.
  for (const PaneState& pane : settled->panes) {
    if (pane.id != pane_id) continue;
    if (pane.error) co_return unexpected(format_app_error(*pane.error));
    co_return to_json(*settled);
  }
  co_return unexpected(std::string("ssh.connection_superseded"));
}

asio::awaitable<Result<void>> close_pane_channel(ConnectionManager& manager, std::string pane_id) {
  std::shared_ptr<HostEntry> entry = entry_wanting(manager, pane_id);
  // When no host wants the pane there is nothing to close, and that is not an error.
  if (!entry) co_return Result<void>{};
  {
    std::lock_guard lock(entry->demand_mutex);
    entry->demand.panes.erase(pane_id);
  }
  // The request is bumped after the pane is erased, so the awaited settle is one that has seen the
  // removal.
  const auto [generation, request] = bump_connection_request(*entry);
  auto settled = co_await wait_settled_snapshot(*entry, generation, request);
  if (!settled) co_return unexpected(std::move(settled).error());
  co_return Result<void>{};
}

asio::awaitable<Result<void>> connection_close_channel(ConnectionManager& manager,
                                                       std::string channel_id) {
  std::optional<std::string> pane_id = pane_of_channel(manager, channel_id);
  if (!pane_id) co_return Result<void>{};
  co_return co_await close_pane_channel(manager, std::move(*pane_id));
}

Result<void> connection_panes_command(std::vector<PaneSpec> panes, std::vector<HostProfile> hosts,
                                      std::optional<Json> workspace) {
  return connection_panes(connection_manager(), std::move(panes), hosts, std::move(workspace));
}

asio::awaitable<Result<Json>> connection_pane_command(std::string pane_id, std::string host_id) {
  co_return co_await connection_pane(connection_manager(), std::move(pane_id), std::move(host_id));
}

asio::awaitable<Result<void>> connection_close_pane_command(std::string pane_id) {
  co_return co_await close_pane_channel(connection_manager(), std::move(pane_id));
}

asio::awaitable<Result<void>> connection_close_channel_command(std::string channel_id) {
  co_return co_await connection_close_channel(connection_manager(), std::move(channel_id));
}

}  // namespace ombrel::connections
