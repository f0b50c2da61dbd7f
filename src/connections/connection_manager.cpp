/*
 * Holds the process-wide registry of host entries and the settings every supervisor shares
 * (limits, hooks, proxy reader, workspace), each group behind its own mutex. Once an app handle is
 * set, it starts one supervisor task per entry, plus a monitor when one is registered. The free
 * functions create or find entries and move a host's demand forward: a generation bump closes the
 * entry's open host-key prompts, advances both counters, publishes the generation and wakes the
 * supervisor, while a request bump only advances the request and wakes it. Readers take sessions
 * from the entries' published snapshots.
 */
#include "connections/connection_manager.hpp"

#include <thread>

#include "connections/connection_supervisor.hpp"
#include "connections/host_key_prompts.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::connections {

void ConnectionManager::set_app(AppHandle& app) {
  AppHandle* none = nullptr;
  // Only the first call takes effect. Entries created before it have no tasks yet, so they are
  // started here, outside the registry lock.
  if (!app_.compare_exchange_strong(none, &app)) return;
  std::vector<std::shared_ptr<HostEntry>> entries;
  {
    std::lock_guard lock(registry_mutex_);
    for (auto& [id, entry] : registry_) entries.push_back(entry);
  }
  for (auto& entry : entries) start_entry_tasks(entry);
}

void ConnectionManager::set_limits(ConnectionLimits limits) {
  std::lock_guard lock(settings_mutex_);
  limits_ = std::move(limits);
}

ConnectionLimits ConnectionManager::limits() const {
  std::lock_guard lock(settings_mutex_);
  return limits_;
}

void ConnectionManager::set_hooks(ConnectionHooks hooks) {
  std::lock_guard lock(settings_mutex_);
  hooks_ = std::move(hooks);
}

ConnectionHooks ConnectionManager::hooks() const {
  std::lock_guard lock(settings_mutex_);
  return hooks_;
}

void ConnectionManager::set_system_proxy(std::function<app::SystemProxySnapshot()> reader) {
  std::lock_guard lock(settings_mutex_);
  system_proxy_ = std::move(reader);
}

std::function<app::SystemProxySnapshot()> ConnectionManager::system_proxy() const {
  std::lock_guard lock(settings_mutex_);
  return system_proxy_;
}

void ConnectionManager::set_workspace(std::optional<Json> workspace) {
  std::lock_guard lock(workspace_mutex_);
  workspace_ = std::move(workspace);
}

std::optional<Json> ConnectionManager::workspace() const {
  std::lock_guard lock(workspace_mutex_);
  return workspace_;
}

std::vector<std::shared_ptr<HostEntry>> ConnectionManager::entries() const {
  std::lock_guard lock(registry_mutex_);
  // The entries are copied under the lock so callers can go through them without holding it.
  std::vector<std::shared_ptr<HostEntry>> all;
  all.reserve(registry_.size());
  for (const auto& [id, entry] : registry_) all.push_back(entry);
  return all;
}

void ConnectionManager::stop_supervisors() {
  // stopping_ is set first so start_entry_tasks refuses any further entry. The exit token and a
  // wake on every entry then let each supervisor see the stop.
  stopping_.store(true);
  exit_.request_stop();
  for (const auto& entry : entries()) entry->wake->notify();
}

bool ConnectionManager::wait_supervisors(std::chrono::milliseconds limit) const {
  // Blocks the calling thread, polling every 5 ms until no supervisor and no monitor task is
  // running; returns false when the limit passes first.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const std::shared_ptr<HostMonitor> monitor = hooks().monitor;
  const auto running = [&] {
    return running_supervisors_.load() > 0 || (monitor && monitor->running_tasks() > 0);
  };
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void ConnectionManager::start_entry_tasks(const std::shared_ptr<HostEntry>& entry) {
  AppHandle* app = app_.load();
  // The exchange on tasks_started makes this run at most once per entry, even when set_app and
  // ensure_connection_entry both reach it.
  if (app == nullptr || stopping_.load() || entry->tasks_started.exchange(true)) return;
  const ConnectionHooks hooks = this->hooks();
  if (hooks.monitor) {
    std::lock_guard demand_lock(entry->demand_mutex);
    hooks.monitor->start(
        *app, entry->host_id(),
        WatchReceiver<ConnectionSnapshot>(entry->snapshot_watch, std::make_shared<ChangeSignal>()),
        WatchReceiver<std::uint64_t>(entry->generation_watch, std::make_shared<ChangeSignal>()));
  }
  app->runtime().spawn(run_connection_supervisor(*this, entry, *app));
}

ConnectionManager& connection_manager() {
  static ConnectionManager manager;
  return manager;
}

Result<std::shared_ptr<HostEntry>> ensure_connection_entry(ConnectionManager& manager,
                                                           const HostProfile& profile) {
  std::shared_ptr<HostEntry> entry;
  {
    std::lock_guard lock(manager.registry_mutex());
    auto& registry = manager.registry_locked();
    if (auto found = registry.find(profile.id); found != registry.end()) {
      entry = found->second;
      std::lock_guard demand_lock(entry->demand_mutex);
      // A known entry whose profile was removed is revived with the new profile, which wants both
      // transports again and bumps the generation.
      if (entry->demand.profile_removed)
        revive_host_locked(manager, *entry, entry->demand, profile);
      return entry;
    }
    entry = std::make_shared<HostEntry>(profile);
    registry.emplace(profile.id, entry);
  }
  // Without an app the entry stays registered but has no tasks yet, and set_app will start them
  // later. The caller still gets "ssh.host_config_missing".
  if (manager.app() == nullptr) return unexpected(std::string("ssh.host_config_missing"));
  // Outside the registry lock: the supervisor can begin on this very thread and look up the
  // hosts of its jump chain in the registry.
  manager.start_entry_tasks(entry);
  return entry;
}

Result<std::shared_ptr<HostEntry>> get_connection_entry(ConnectionManager& manager,
                                                        const std::string& host_id) {
  std::lock_guard lock(manager.registry_mutex());
  auto& registry = manager.registry_locked();
  auto found = registry.find(host_id);
  if (found == registry.end()) return unexpected(std::string("ssh.host_config_missing"));
  return found->second;
}

void bump_connection_generation(ConnectionManager& manager, HostEntry& entry, HostDemand& demand) {
  if (AppHandle* app = manager.app()) {
    // Prompts opened for the old generation are closed first; without an app, none are taken from
    // the entry.
    for (const std::string& key : entry.take_open_prompts())
      host_key_prompts().close_prompt(*app, key);
  }
  // A generation bump always advances the request too, so the new pair differs from every earlier
  // one in both counters.
  demand.generation += 1;
  demand.request += 1;
  entry.generation_watch->send(demand.generation);
  entry.wake->notify();
}

std::pair<std::uint64_t, std::uint64_t> bump_connection_request(HostEntry& entry) {
  std::lock_guard lock(entry.demand_mutex);
  bump_request_locked(entry, entry.demand);
  return {entry.demand.generation, entry.demand.request};
}

void bump_request_locked(HostEntry& entry, HostDemand& demand) {
  demand.request += 1;
  entry.wake->notify();
}

void revive_host_locked(ConnectionManager& manager, HostEntry& entry, HostDemand& demand,
                        const HostProfile& profile) {
  demand.profile = profile;
  demand.profile_removed = false;
  demand.terminal_wanted = true;
  demand.file_wanted = true;
  bump_connection_generation(manager, entry, demand);
}

ConnectionSnapshot snapshot_of_entry(const HostEntry& entry) { return entry.snapshot_watch->get(); }

std::optional<HostName> find_host_of_session(ConnectionManager& manager,
                                             const std::string& session_id) {
  if (session_id.empty()) return std::nullopt;  // every transport without a session has it
  // The first entry whose terminal or file snapshot holds the id wins. The snapshot is read
  // without the demand lock, which is taken only to read the host's id and name.
  for (const auto& entry : manager.entries()) {
    const ConnectionSnapshot snapshot = snapshot_of_entry(*entry);
    if (snapshot.file.sessionId != session_id && snapshot.terminal.sessionId != session_id)
      continue;
    std::lock_guard lock(entry->demand_mutex);
    return HostName{entry->demand.profile.id, entry->demand.profile.name};
  }
  return std::nullopt;
}

std::optional<HostName> find_host_of_optional_session(
    ConnectionManager& manager, const std::optional<std::string>& session_id) {
  if (!session_id) return std::nullopt;
  return find_host_of_session(manager, *session_id);
}

bool ssh_session_registered(const std::string& session_id) {
  return ssh::ssh_session_registry().find(session_id) != nullptr;
}

std::optional<std::string> online_session_of_host(ConnectionManager& manager,
                                                  const std::string& host_id, SessionOwner owner) {
  auto entry = get_connection_entry(manager, host_id);
  if (!entry) return std::nullopt;
  const ConnectionSnapshot snapshot = snapshot_of_entry(**entry);
  const SessionState& state = owner == SessionOwner::kTerminal ? snapshot.terminal : snapshot.file;
  // Only an "online" state with a session id counts; a host that is connecting, or has no entry,
  // gives none.
  if (state.status != "online" || state.sessionId.empty()) return std::nullopt;
  return state.sessionId;
}

}  // namespace ombrel::connections
