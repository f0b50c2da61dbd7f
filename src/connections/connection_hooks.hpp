#pragma once

// What the connection manager asks of subsystems above it (transfers, folder sync, host
// tools) and of the forwarding code that lands after it. Each is a small
// interface that src/commands registers at start-up; until a subsystem lands, the
// registered implementation reports nothing, and an unregistered slot counts the same.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "connections/published_state.hpp"
#include "connections/value_watch.hpp"

namespace ombrel::connections {

// The transfer engine's side of a session going away.
class SessionDropHook {
 public:
  virtual ~SessionDropHook() = default;
  // Marks the transfers that ran on `session_id` to wait for their connection, announces
  // them and saves the journal; the number of transfers marked. Called on the blocking
  // pool, and not waited for past the teardown's limit.
  virtual std::uint64_t session_dropped(AppHandle& app, const std::string& session_id) = 0;
  // Whether a transfer of the host waits for its connection to come back.
  virtual bool has_waiting_transfers(const std::string& host_id) = 0;
};

// Folder sync: whether an enabled rule works on the host.
class SyncRuleQuery {
 public:
  virtual ~SyncRuleQuery() = default;
  virtual bool has_enabled_rule(const std::string& host_id) = 0;
};

// The host tools' per-host monitor. It follows the host through the two receivers and is
// neither waited for nor stopped by the connection manager.
class HostMonitor {
 public:
  virtual ~HostMonitor() = default;
  virtual void start(AppHandle& app, std::string host_id,
                     WatchReceiver<ConnectionSnapshot> snapshots,
                     WatchReceiver<std::uint64_t> generations) = 0;
  // Every host's report, for connections_initialize.
  virtual Json reports() = 0;
  // Tasks started here that have not ended yet; the exit waits for them to end once the
  // manager's exit token has stopped them.
  virtual std::size_t running_tasks() const = 0;
};

// The port forwards of a host's terminal session.
class ForwardControl {
 public:
  virtual ~ForwardControl() = default;
  // The new forward's id. `preferred_port` stands in for a bind port of 0 (the port the
  // forward had before a reconnect); the forward is listed as it was asked for.
  virtual asio::awaitable<Result<std::string>> start_port_forward(AppHandle& app,
                                                                  std::string session_id,
                                                                  ForwardSpec spec,
                                                                  std::uint16_t preferred_port) = 0;
  virtual asio::awaitable<void> stop_port_forward(AppHandle& app, std::string session_id,
                                                  std::string forward_id) = 0;
  // The forwards running on the session; empty when it has none or cannot list them.
  virtual std::vector<ForwardInfo> list_port_forwards(const std::string& session_id) = 0;
};

struct ConnectionHooks {
  std::shared_ptr<SessionDropHook> session_drop;
  std::shared_ptr<SyncRuleQuery> sync_rules;
  std::shared_ptr<HostMonitor> monitor;
  std::shared_ptr<ForwardControl> forwards;
};

}  // namespace ombrel::connections
