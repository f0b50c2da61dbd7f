#pragma once

// tray_set_hosts and tray_set_plugin_items: each stores its list whole, then rebuilds the
// menu from both lists.

#include <vector>

#include "app/tray_state.hpp"
#include "base/app_error.hpp"
#include "base/app_handle.hpp"

namespace ombrel::app {

// Builds the menu from copies of both lists and puts it on the icon; without an icon there
// is nothing to show and the rebuild succeeds. A failure keeps the icon's previous menu.
Result<void> rebuild_tray_menu(AppHandle& app, TrayState& state);

// The list stays stored when the rebuild fails, so the next successful rebuild shows it.
Result<void> tray_set_hosts(AppHandle& app, TrayState& state, std::vector<TrayHost> hosts);
Result<void> tray_set_plugin_items(AppHandle& app, TrayState& state, std::vector<TrayPluginItem> items);

}  // namespace ombrel::app
