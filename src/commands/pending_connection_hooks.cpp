/*
 * Builds the connection manager's hook set from three do-nothing implementations and the real
 * port-forward control. Dropping a session moves no transfers and returns 0, no host has waiting
 * transfers or an enabled sync rule, and the monitor starts nothing, reports an empty array and
 * counts no running tasks.
 */
#include "commands/pending_connection_hooks.hpp"

#include "connections/session_forwards.hpp"

namespace ombrel::commands {
namespace {

class NoTransfers final : public connections::SessionDropHook {
 public:
  std::uint64_t session_dropped(AppHandle&, const std::string&) override { return 0; }
  bool has_waiting_transfers(const std::string&) override { return false; }
};

class NoSyncRules final : public connections::SyncRuleQuery {
 public:
  bool has_enabled_rule(const std::string&) override { return false; }
};

class NoMonitor final : public connections::HostMonitor {
 public:
  void start(AppHandle&, std::string, connections::WatchReceiver<connections::ConnectionSnapshot>,
             connections::WatchReceiver<std::uint64_t>) override {}
  Json reports() override { return Json::array(); }
  std::size_t running_tasks() const override { return 0; }
};

}  // namespace

// Each call makes fresh instances; only the fourth slot comes from the connections subsystem.
connections::ConnectionHooks pending_connection_hooks() {
  return connections::ConnectionHooks{
      std::make_shared<NoTransfers>(), std::make_shared<NoSyncRules>(),
      std::make_shared<NoMonitor>(), connections::session_forward_control()};
}

}  // namespace ombrel::commands
