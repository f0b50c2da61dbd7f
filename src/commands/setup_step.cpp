#include "commands/setup_step.hpp"

#include <cstdio>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "app/gsettings_proxy_source.hpp"
#include "app/settings_store.hpp"
#include "app/updater/update_restart.hpp"
#include "base/json.hpp"
#include "commands/core_context.hpp"
#include "commands/pending_connection_hooks.hpp"
#include "connections/config_cache.hpp"
#include "connections/connection_manager.hpp"
#include "hosttools/host_monitor.hpp"
#include "plugins/stop_children.hpp"
#include "sync/diagnostics/sync_diagnostics.hpp"
#include "sync/rule_run/rule_run.hpp"
#include "sync/rules/sync_guards.hpp"
#include "sync/rules/sync_rule_registry.hpp"
#include "terminal/recorder_registry.hpp"
#include "transfers/journal_load.hpp"
#include "transfers/session_drop.hpp"
#include "transfers/transfer_engine.hpp"
#include "transfers/transfer_ticker.hpp"

namespace ombrel::commands {
namespace {

// Both handle cells must be filled before anything that emits events can run. The
// connection manager's limits and hooks go in first: storing the handle starts the tasks of
// hosts registered before it.
void fill_application_handles(AppHandle& app) {
  // SSH transport: put a clone of the handle into transport_app_handle.
  connections::ConnectionManager& manager = connections::connection_manager();
  manager.set_limits(connections::ConnectionLimits::standard());
  connections::ConnectionHooks hooks = pending_connection_hooks();
  hooks.session_drop = transfers::make_session_drop_hook(transfers::transfer_engine());
  hooks.sync_rules = sync::make_sync_rule_query(sync::sync_rule_registry());
  // Before the transfer journal is restored: its ticker asks the guard about rule owners.
  transfers::transfer_engine().sync_guard = sync::make_rule_sync_guard(sync::sync_rule_registry());
  if (!hosttools::host_monitor_disabled()) {
    hooks.monitor = std::make_shared<hosttools::HostMonitorService>(
        manager.exit_token(), hosttools::MonitorLimits::standard());
  }
  manager.set_hooks(std::move(hooks));
  manager.set_app(app);
  // The restart after an update skips the exit handler: what that handler ends and the new
  // program image would not end by itself goes first.
  app::set_before_update_restart([] {
    terminal::recorder_registry().stop_all();
    plugins::stop_extension_children();
  });
}

// A document that cannot be read or is not JSON leaves the cache as it was, silently:
// the interface writes a fresh one through store_write.
void load_settings_cache(AppHandle& app) {
  auto text = app::read_settings_text(app);
  if (!text) return;
  auto document = parse_json_bounded(*text);
  if (!document) return;
  connections::connection_config_cache().replace(std::move(*document));
}

// Reads <data dir>/transfers.json (a missing file is an empty journal), applies its limits
// and restores its tasks; a journal that cannot be used is kept as the load error, reported
// once, and locks out every write of this run.
void restore_transfer_journal(AppHandle& app) {
  const bool writable =
      transfers::load_transfer_journal(transfers::transfer_engine(), app.app_data_dir());
  if (!writable) return;
  transfers::StartEnv env{transfers::transfer_engine(), app.events(), app.runtime().executor()};
  asio::co_spawn(env.executor, transfers::run_transfer_ticker(env), asio::detached);
}

void publish_sync_diagnostics_path(AppHandle& app) {
  const auto& log_dir = app.app_log_dir();
  if (!log_dir) return;  // diagnostics are dropped for this run, without a word
  sync::set_sync_diagnostics_path(*log_dir / sync::kSyncDiagnosticsFileName);
}

// Reads <data dir>/sync-rules.json (a missing file is an empty journal) into the rule
// store; a journal that cannot be used is kept as the load error, reported once, and locks
// out listing and every write of this run.
void restore_sync_rule_journal(AppHandle& app) {
  if (sync::load_sync_rule_journal(sync::sync_rule_registry(), app.app_data_dir())) {
    sync::start_sync_rule_scheduler(app);
  }
}

// The source is what the snapshot command reads. Its watch is a managed state too, so that
// its thread stops before the application handle it emits through goes away.
void start_system_proxy_watcher(AppHandle& app, ManagedStates& states) {
  std::shared_ptr<app::SystemProxySource> source = app::make_gsettings_proxy_source();
  std::shared_ptr<app::SystemProxyWatch> watch =
      source->watch([&app](const app::SystemProxySnapshot& snapshot) {
        app.emit(app::kSystemProxyChanged, app::serialize_system_proxy_snapshot(snapshot));
      });
  connections::connection_manager().set_system_proxy([source] { return source->read(); });
  states.manage(std::move(source));
  states.manage(std::move(watch));
}

}  // namespace

Result<void> setup_app(AppHandle& app, ManagedStates& states, const SetupHooks& hooks) {
  const auto stage = [&](std::string_view name) {
    if (hooks.on_stage) hooks.on_stage(name);
  };
  stage("application-handles");
  fill_application_handles(app);
  stage("settings-cache");
  load_settings_cache(app);
  stage("transfer-journal");
  restore_transfer_journal(app);
  stage("sync-diagnostics-path");
  publish_sync_diagnostics_path(app);
  stage("sync-rule-journal");
  restore_sync_rule_journal(app);

  stage("tray");
  std::shared_ptr<app::TrayIcon> tray;
  if (hooks.build_tray) {
    auto built = hooks.build_tray();
    if (!built) return unexpected(std::move(built).error());
    tray = std::move(*built);
  }
  stage("tray-state");
  states.manage(std::make_shared<app::TrayState>(std::move(tray)));

  stage("system-proxy-watcher");
  start_system_proxy_watcher(app, states);
  return {};
}

Result<void> setup_app(CoreContext& core, const SetupHooks& hooks) {
  return setup_app(core.app(), core.dispatcher().states(), hooks);
}

}  // namespace ombrel::commands
