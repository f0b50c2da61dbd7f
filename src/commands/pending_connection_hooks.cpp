#include "commands/pending_connection_hooks.hpp"

namespace ombrel::commands {
namespace {

using connections::ForwardInfo;
using connections::ForwardSpec;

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
};

class NoForwards final : public connections::ForwardControl {
 public:
  asio::awaitable<Result<std::string>> start_port_forward(AppHandle&, std::string,
                                                          ForwardSpec) override {
    co_return unexpected(std::string("port forwarding is not available"));
  }
  asio::awaitable<void> stop_port_forward(AppHandle&, std::string, std::string) override {
    co_return;
  }
  std::vector<ForwardInfo> list_port_forwards(const std::string&) override { return {}; }
};

}  // namespace

connections::ConnectionHooks pending_connection_hooks() {
  return connections::ConnectionHooks{
      std::make_shared<NoTransfers>(), std::make_shared<NoSyncRules>(),
      std::make_shared<NoMonitor>(), std::make_shared<NoForwards>()};
}

}  // namespace ombrel::commands
