/*
 * Registers the application's actions, their Shift-or-function-key accelerators and the menu bar
 * model on a GtkApplication, and runs an action by name when the page asks. Each action owns a
 * heap copy of its callback, which is freed when the signal's closure is destroyed. Menu items and
 * accelerators refer to actions by "app."-prefixed names, while lookups on the application use the
 * bare action name.
 */
#include "desktop/app_menu.hpp"

#include <string>

#include "desktop/app_context.hpp"

namespace ombrel::desktop {
namespace {

struct Entry {
  const char* action;
  const char* accel;  // nullptr: none
};

void add_action(GtkApplication* app, const char* name, std::function<void()> run) {
  GSimpleAction* action = g_simple_action_new(name, nullptr);
  // The callback is copied to the heap so it lives as long as the signal connection; the destroy
  // notifier below deletes it when the closure goes.
  auto* owned = new std::function<void()>(std::move(run));
  g_signal_connect_data(action, "activate",
                        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                          (*static_cast<std::function<void()>*>(data))();
                        }),
                        owned, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                        GConnectFlags{});
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
  // The action map holds its own reference, so the local one is dropped.
  g_object_unref(action);
}

void set_accel(GtkApplication* app, const char* action, const char* accel) {
  const char* accels[] = {accel, nullptr};
  // Actions live on the application, so their detailed names carry the "app." prefix, e.g. "hide"
  // becomes "app.hide"; the list ends with nullptr as GTK requires.
  gtk_application_set_accels_for_action(app, (std::string("app.") + action).c_str(), accels);
}

// A new menu of label and action pairs; the caller owns the returned reference.
GMenu* section(std::initializer_list<std::pair<const char*, const char*>> items) {
  GMenu* menu = g_menu_new();
  for (const auto& [label, action] : items) g_menu_append(menu, label, (std::string("app.") + action).c_str());
  return menu;
}

// Adds part as an unlabeled section and gives up the caller's reference, which the parent menu now
// holds.
void append_section(GMenu* menu, GMenu* part) {
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(part));
  g_object_unref(part);
}

}  // namespace

void install_app_menu(GtkApplication* app, const MenuActions& actions) {
  add_action(app, "about", actions.about);
  add_action(app, "hide", actions.hide);
  add_action(app, "quit", actions.quit);
  for (const char* command : {"Undo", "Redo", "Cut", "Copy", "Paste", "SelectAll"}) {
    // command points at a string literal, which lives for the whole program; actions is captured
    // by reference, which is why it must outlive the application.
    add_action(app, (std::string("edit-") + command).c_str(), [&actions, command] { actions.edit(command); });
  }
  add_action(app, "fullscreen", actions.toggle_fullscreen);
  add_action(app, "minimize", actions.minimize);
  add_action(app, "zoom", actions.zoom);

  // The desktop's "Cmd+X" is pressed as Ctrl+Shift+X, its "Cmd+Shift+X" as Ctrl+Alt+X.
  for (const Entry& e : {Entry{"hide", "<Control><Shift>h"}, Entry{"quit", "<Control><Shift>q"},
                         Entry{"edit-Undo", "<Control><Shift>z"}, Entry{"edit-Redo", "<Control><Alt>z"},
                         Entry{"edit-Cut", "<Control><Shift>x"}, Entry{"edit-Copy", "<Control><Shift>c"},
                         Entry{"edit-Paste", "<Control><Shift>v"}, Entry{"edit-SelectAll", "<Control><Shift>a"},
                         Entry{"fullscreen", "F11"}, Entry{"minimize", "<Control><Shift>m"}}) {
    set_accel(app, e.action, e.accel);
  }

  GMenu* bar = g_menu_new();
  GMenu* product = g_menu_new();
  append_section(product, section({{"About", "about"}}));
  append_section(product, section({{"Hide", "hide"}}));
  append_section(product, section({{"Quit", "quit"}}));
  g_menu_append_submenu(bar, std::string(kProductName).c_str(), G_MENU_MODEL(product));
  g_object_unref(product);

  GMenu* edit = g_menu_new();
  append_section(edit, section({{"Undo", "edit-Undo"}, {"Redo", "edit-Redo"}}));
  append_section(edit, section({{"Cut", "edit-Cut"}, {"Copy", "edit-Copy"}, {"Paste", "edit-Paste"},
                                {"Select All", "edit-SelectAll"}}));
  g_menu_append_submenu(bar, "Edit", G_MENU_MODEL(edit));
  g_object_unref(edit);

  // View holds its single item directly rather than in a section.
  GMenu* view = section({{"Full Screen", "fullscreen"}});
  g_menu_append_submenu(bar, "View", G_MENU_MODEL(view));
  g_object_unref(view);

  GMenu* window = g_menu_new();
  append_section(window, section({{"Minimize", "minimize"}, {"Zoom", "zoom"}}));
  append_section(window, g_menu_new());  // the trailing separator
  g_menu_append_submenu(bar, "Window", G_MENU_MODEL(window));
  g_object_unref(window);

  GMenu* help = g_menu_new();
  g_menu_append_submenu(bar, "Help", G_MENU_MODEL(help));
  g_object_unref(help);

  gtk_application_set_menubar(app, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

bool activate_app_menu_action(GApplication* app, const std::string& name) {
  if (name.empty() || !g_action_group_has_action(G_ACTION_GROUP(app), name.c_str())) return false;
  g_action_group_activate_action(G_ACTION_GROUP(app), name.c_str(), nullptr);
  return true;
}

}  // namespace ombrel::desktop
