#pragma once

// The tray menu as data: what the menu holds for a host list and a plugin list, and what a
// click on one of its ids does. The desktop layer turns the entries into the real menu and
// feeds clicks back here, so both stay testable without a window system.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_handle.hpp"

namespace ombrel::app {

struct TrayHost;
struct TrayPluginItem;

inline constexpr std::string_view kTrayNewLocalId = "tray-new-local";
inline constexpr std::string_view kTrayShowId = "tray-show";
inline constexpr std::string_view kTrayQuitId = "tray-quit";
inline constexpr std::string_view kTrayHostPrefix = "tray-host-";
inline constexpr std::string_view kTrayPluginPrefix = "tray-plugin-";

struct TrayMenuEntry {
  enum class Kind { kItem, kSeparator, kSubmenu };
  Kind kind = Kind::kItem;
  std::string id;     // an item's menu id; empty for separators and the submenu
  std::string label;  // exactly as the interface gave it
  std::vector<TrayMenuEntry> children;  // the submenu's items
  friend bool operator==(const TrayMenuEntry&, const TrayMenuEntry&) = default;
};
using TrayMenu = std::vector<TrayMenuEntry>;

// New local terminal, separator, the "SSH 主机" submenu (only with hosts), the plugin
// entries, separator, show, quit.
TrayMenu tray_menu_layout(const std::vector<TrayHost>& hosts,
                          const std::vector<TrayPluginItem>& plugin_items);

// What a menu click may do to the application itself.
struct TrayWindowActions {
  std::function<void()> show_main_window;
  std::function<void()> quit;  // ends the event loop with status 0
};

// Acts on a click on the entry with menu id `id`; ids the menu never holds do nothing.
void on_tray_menu_event(AppHandle& app, std::string_view id, const TrayWindowActions& actions);

}  // namespace ombrel::app
