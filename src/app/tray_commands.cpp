#include "app/tray_commands.hpp"

namespace ombrel::app {

Result<void> rebuild_tray_menu(AppHandle&, TrayState& state) {
  // Each list is copied under its own lock, and released, before the icon's lock is taken.
  const auto hosts = state.hosts();
  const auto plugin_items = state.plugin_items();
  const TrayMenu menu = tray_menu_layout(hosts, plugin_items);
  return state.with_tray([&](TrayIcon* icon) -> Result<void> {
    if (icon == nullptr) return {};
    return icon->set_menu(menu);
  });
}

Result<void> tray_set_hosts(AppHandle& app, TrayState& state, std::vector<TrayHost> hosts) {
  state.set_hosts(std::move(hosts));
  return rebuild_tray_menu(app, state);
}

Result<void> tray_set_plugin_items(AppHandle& app, TrayState& state, std::vector<TrayPluginItem> items) {
  state.set_plugin_items(std::move(items));
  return rebuild_tray_menu(app, state);
}

}  // namespace ombrel::app
