#pragma once

// The application menu: the product's submenu, Edit, View, Window and Help. A plain Ctrl
// key belongs to the terminal (Ctrl+C must reach the shell), so every accelerator adds
// Shift or is a function key.

#include <functional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>

namespace ombrel::desktop {

struct MenuActions {
  std::function<void()> about;
  std::function<void()> hide;
  std::function<void()> quit;
  std::function<void(const char* editing_command)> edit;  // a WebKit editing command name
  std::function<void()> toggle_fullscreen;
  std::function<void()> minimize;
  std::function<void()> zoom;
};

// Installs the actions and accelerators on `app` and sets the menu as its menu bar. The
// actions object must outlive the application.
void install_app_menu(GtkApplication* app, const MenuActions& actions);

// The page draws the title bar, and the menu is reached from there: the page emits this
// event with an entry's action name ("about", "edit-Copy" …) and the entry runs as if it
// had been chosen in the menu.
inline constexpr std::string_view kMenuActivateEvent = "app-menu://activate";

// Runs the menu entry whose action is `name`; false when the menu has none.
bool activate_app_menu_action(GApplication* app, const std::string& name);

}  // namespace ombrel::desktop
