#pragma once

// The host monitor: one task per host entry that follows the host's connection through its
// snapshot and generation watches. While the terminal transport is online it runs the
// metrics probe every round and a trivial command for the latency, keeps the figures with a
// short history, and publishes every new state as a report on "monitor://changed" and in the
// map that connections_initialize answers from.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "connections/connection_hooks.hpp"
#include "connections/published_state.hpp"
#include "hosttools/monitor_model.hpp"

namespace ombrel::hosttools {

// Test runs that count a session's channels exactly start without the monitor: its probes
// open channels of their own. Called before the core starts.
void disable_host_monitor();
bool host_monitor_disabled();

struct MonitorLimits {
  std::chrono::milliseconds round_interval{1500};  // start to start
  std::chrono::milliseconds probe_deadline{15000};
  std::chrono::milliseconds latency_first_delay{500};
  std::chrono::milliseconds latency_interval{5000};  // from the end of one probe
  std::chrono::milliseconds latency_deadline{5000};
  // The values above through scaled_limit.
  static MonitorLimits standard();
};

// The monitor's view of a host entry.
struct HostStatus {
  std::string status;
  std::optional<std::string> sessionId;
  std::uint64_t generation = 0;
  bool removed = false;
  friend bool operator==(const HostStatus&, const HostStatus&) = default;
};
// A snapshot of another generation reads as "connecting" without a session.
HostStatus host_status_of(const connections::ConnectionSnapshot& snapshot,
                          std::uint64_t generation);

// The latest report of every host and the revision counter all reports share.
class MonitorReports {
 public:
  // Takes the next revision, keeps (or, when removed, drops) the host's report and emits it.
  void publish(AppHandle& app, const std::string& host_id, std::uint64_t generation, bool removed,
               const MonitorEntry& entry, std::optional<std::uint64_t> latency_ms);
  Json all() const;

 private:
  std::atomic<std::uint64_t> revision_{0};
  mutable std::mutex mutex_;
  std::map<std::string, Json> reports_;
};

// The connection manager's monitor hook. Tasks end when their host entry goes, or when
// `exit` is stopped.
class HostMonitorService final : public connections::HostMonitor {
 public:
  HostMonitorService(std::stop_token exit, MonitorLimits limits)
      : exit_(std::move(exit)), limits_(limits), reports_(std::make_shared<MonitorReports>()) {}

  void start(AppHandle& app, std::string host_id,
             connections::WatchReceiver<connections::ConnectionSnapshot> snapshots,
             connections::WatchReceiver<std::uint64_t> generations) override;
  Json reports() override { return reports_->all(); }
  std::size_t running_tasks() const override { return running_->load(); }

 private:
  std::stop_token exit_;
  MonitorLimits limits_;
  std::shared_ptr<MonitorReports> reports_;
  // Held by each host's task until its last coroutine has ended.
  std::shared_ptr<std::atomic<std::size_t>> running_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace ombrel::hosttools
