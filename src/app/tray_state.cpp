#include "app/tray_state.hpp"

namespace ombrel::app {

std::vector<TrayHost> TrayState::hosts() const {
  std::lock_guard lock(hosts_mutex_);
  return hosts_;
}

void TrayState::set_hosts(std::vector<TrayHost> hosts) {
  std::lock_guard lock(hosts_mutex_);
  hosts_.swap(hosts);
}

std::vector<TrayPluginItem> TrayState::plugin_items() const {
  std::lock_guard lock(plugin_items_mutex_);
  return plugin_items_;
}

void TrayState::set_plugin_items(std::vector<TrayPluginItem> items) {
  std::lock_guard lock(plugin_items_mutex_);
  plugin_items_.swap(items);
}

}  // namespace ombrel::app
