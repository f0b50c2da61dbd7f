#pragma once

// The application menu: the product's submenu, Edit, View, Window and Help. A plain Ctrl
// key belongs to the terminal (Ctrl+C must reach the shell), so every accelerator adds
// Shift or is a function key.

#include <gtk/gtk.h>

#include <functional>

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

}  // namespace ombrel::desktop
