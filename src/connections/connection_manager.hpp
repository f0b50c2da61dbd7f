#pragma once

// The connection manager's process-wide state: the application handle it emits through and
// hands to its tasks, the registry of host entries, the interface's mirrored workspace, the
// initialised flag, the limits, the system proxy reader and the hooks of the subsystems
// above. The config cache and the quick-connect secrets are their own process-wide records
// (config_cache.hpp, quick_secrets.hpp).
//
// Lock order: registry, then one entry's demand lock, then its open-prompt set, then the
// host-key tables. A snapshot watch may be read under a demand lock, never the reverse.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "app/system_proxy_snapshot.hpp"
#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "connections/connection_hooks.hpp"
#include "connections/connection_limits.hpp"
#include "connections/host_entry.hpp"

namespace ombrel::connections {

class ConnectionManager {
 public:
  explicit ConnectionManager(ConnectionLimits limits = {}) : limits_(std::move(limits)) {}
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // The set-up step's one fill; a second is dropped. Entries registered before it get their
  // supervisor and monitor now, so that commands waiting on them are answered.
  void set_app(AppHandle& app);
  AppHandle* app() const { return app_.load(); }

  void set_limits(ConnectionLimits limits);
  ConnectionLimits limits() const;
  void set_hooks(ConnectionHooks hooks);
  ConnectionHooks hooks() const;
  void set_system_proxy(std::function<app::SystemProxySnapshot()> reader);
  std::function<app::SystemProxySnapshot()> system_proxy() const;

  void mark_initialized() { initialized_.store(true); }
  bool initialized() const { return initialized_.load(); }

  void set_workspace(std::optional<Json> workspace);
  std::optional<Json> workspace() const;

  // Registry. The lock is held only to find, insert or remove an entry or to walk a copy.
  std::mutex& registry_mutex() { return registry_mutex_; }
  std::map<std::string, std::shared_ptr<HostEntry>>& registry_locked() { return registry_; }
  std::vector<std::shared_ptr<HostEntry>> entries() const;

  // No new supervisor is started from here on, and every running one ends at its next
  // step. For the exit, before the runtime stops.
  void stop_supervisors();
  bool stopping() const { return stopping_.load(); }
  // Requested by stop_supervisors: attempts in progress end at the step they wait in.
  std::stop_token exit_token() const { return exit_.get_token(); }
  // Waits (blocking) up to `limit` for the supervisors and the hosts' monitor tasks to end;
  // false when some still run.
  bool wait_supervisors(std::chrono::milliseconds limit) const;
  // Supervisors still running.
  std::size_t running_supervisors() const { return running_supervisors_.load(); }

  // The tasks of one entry (called with the registry lock held).
  void start_entry_tasks(const std::shared_ptr<HostEntry>& entry);

 private:
  friend class SupervisorCount;
  std::atomic<AppHandle*> app_{nullptr};
  std::atomic<bool> initialized_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> running_supervisors_{0};
  std::stop_source exit_;

  mutable std::mutex settings_mutex_;  // limits, hooks, system proxy
  ConnectionLimits limits_;
  ConnectionHooks hooks_;
  std::function<app::SystemProxySnapshot()> system_proxy_;

  mutable std::mutex workspace_mutex_;
  std::optional<Json> workspace_;

  mutable std::mutex registry_mutex_;
  std::map<std::string, std::shared_ptr<HostEntry>> registry_;
};

// The process-wide manager.
ConnectionManager& connection_manager();

// Counts a running supervisor for the exit's wait.
class SupervisorCount {
 public:
  explicit SupervisorCount(ConnectionManager& manager) : manager_(manager) {
    ++manager_.running_supervisors_;
  }
  ~SupervisorCount() { --manager_.running_supervisors_; }
  SupervisorCount(const SupervisorCount&) = delete;
  SupervisorCount& operator=(const SupervisorCount&) = delete;

 private:
  ConnectionManager& manager_;
};

// ---- the registry's operations ----

// The host's entry, made and registered when there is none. "ssh.host_config_missing" when
// the handle is not stored yet (the entry stays registered; its tasks start with the handle).
Result<std::shared_ptr<HostEntry>> ensure_connection_entry(ConnectionManager& manager,
                                                           const HostProfile& profile);
// "ssh.host_config_missing" when the host has no entry.
Result<std::shared_ptr<HostEntry>> get_connection_entry(ConnectionManager& manager,
                                                        const std::string& host_id);

// The caller holds the entry's demand lock and passes the demand: closes the host's open
// host-key prompts, raises generation and request, tells the generation's receivers and
// wakes the supervisor.
void bump_connection_generation(ConnectionManager& manager, HostEntry& entry, HostDemand& demand);
// Raises the request and wakes the supervisor; the (generation, request) after it.
std::pair<std::uint64_t, std::uint64_t> bump_connection_request(HostEntry& entry);
// The same, for a caller that holds the demand lock.
void bump_request_locked(HostEntry& entry, HostDemand& demand);

// A revived saved host: the listed profile, unflagged, both transports wanted, rebuilt.
// Demand lock held.
void revive_host_locked(ConnectionManager& manager, HostEntry& entry, HostDemand& demand,
                        const HostProfile& profile);

ConnectionSnapshot snapshot_of_entry(const HostEntry& entry);

// ---- lookups for the subsystems above ----

struct HostName {
  std::string id;
  std::string name;
  friend bool operator==(const HostName&, const HostName&) = default;
};
// The host whose published file (else terminal) session is `session_id`.
std::optional<HostName> find_host_of_session(ConnectionManager& manager,
                                             const std::string& session_id);
std::optional<HostName> find_host_of_optional_session(ConnectionManager& manager,
                                                      const std::optional<std::string>& session_id);
// Whether the SSH session registry holds the id (closed sessions leave it at once).
bool ssh_session_registered(const std::string& session_id);
// The host's published session of `owner`, when online.
std::optional<std::string> online_session_of_host(ConnectionManager& manager,
                                                  const std::string& host_id, SessionOwner owner);

}  // namespace ombrel::connections
