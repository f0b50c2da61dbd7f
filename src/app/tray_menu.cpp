/*
 * Builds the tray menu as plain entries from the host and plugin lists, and turns a clicked id
 * back into a window action or an application event. Host and plugin ids are made by putting a
 * fixed prefix before each record's id, and on_tray_menu_event strips that same prefix again, so
 * both sides must use the shared constants. The fixed ids are compared before the prefixes.
 */
#include "app/tray_menu.hpp"

#include "app/tray_state.hpp"

namespace ombrel::app {
namespace {

// A plain clickable entry; its children stay empty.
TrayMenuEntry item(std::string id, std::string label) {
  return {TrayMenuEntry::Kind::kItem, std::move(id), std::move(label), {}};
}

TrayMenuEntry separator() { return {TrayMenuEntry::Kind::kSeparator, {}, {}, {}}; }

}  // namespace

TrayMenu tray_menu_layout(const std::vector<TrayHost>& hosts,
                          const std::vector<TrayPluginItem>& plugin_items) {
  TrayMenu menu;
  menu.push_back(item(std::string(kTrayNewLocalId), "新建本地终端"));
  menu.push_back(separator());
  // With no hosts the submenu is left out entirely, so an empty submenu never appears; plugin
  // entries always sit at the top level.
  if (!hosts.empty()) {
    TrayMenuEntry submenu{TrayMenuEntry::Kind::kSubmenu, {}, "SSH 主机", {}};
    for (const TrayHost& host : hosts) {
      // A host with id "web1" gets the menu id "tray-host-web1"; repeated host ids give repeated
      // menu ids, as given.
      submenu.children.push_back(item(std::string(kTrayHostPrefix) + host.id, host.label));
    }
    menu.push_back(std::move(submenu));
  }
  for (const TrayPluginItem& plugin : plugin_items) {
    menu.push_back(item(std::string(kTrayPluginPrefix) + plugin.id, plugin.label));
  }
  menu.push_back(separator());
  menu.push_back(item(std::string(kTrayShowId), "显示 Ombrel"));
  menu.push_back(item(std::string(kTrayQuitId), "退出"));
  return menu;
}

void on_tray_menu_event(AppHandle& app, std::string_view id, const TrayWindowActions& actions) {
  // Does nothing when no show action was supplied.
  const auto show = [&] {
    if (actions.show_main_window) actions.show_main_window();
  };
  if (id == kTrayShowId) {
    show();
    return;
  }
  if (id == kTrayQuitId) {
    if (actions.quit) actions.quit();
    return;
  }
  // A failed emit is ignored: the window is shown already.
  if (id == kTrayNewLocalId) {
    show();
    app.emit("tray://new-local-terminal", nullptr);
    return;
  }
  // The event carries only what follows the prefix: "tray-host-web1" sends "web1", and an id that
  // is just the prefix sends an empty string.
  if (id.starts_with(kTrayHostPrefix)) {
    show();
    app.emit("tray://open-ssh-host", Json(std::string(id.substr(kTrayHostPrefix.size()))));
    return;
  }
  // The last branch, so no return is needed; an id matching nothing falls through and does
  // nothing.
  if (id.starts_with(kTrayPluginPrefix)) {
    show();
    app.emit("tray://plugin-item", Json(std::string(id.substr(kTrayPluginPrefix.size()))));
  }
}

}  // namespace ombrel::app
