#include "desktop/tray_icon.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <string>

#include "base/app_paths.hpp"
#include "desktop/app_icon.hpp"
#include "desktop/menu_label.hpp"
#include "desktop/on_main_thread.hpp"

// An indicator that says, once, that no panel shows it, and does not fall back to the old
// XEmbed system-tray icon: that path of the library reads past its own buffers (seen under
// AddressSanitizer), and panels without StatusNotifier support are rare. The indicator
// registers by itself once a StatusNotifier host appears.
struct OmbrelIndicator {
  AppIndicator parent;
};
struct OmbrelIndicatorClass {
  AppIndicatorClass parent_class;
};
G_DEFINE_TYPE(OmbrelIndicator, ombrel_indicator, APP_INDICATOR_TYPE)

static GtkStatusIcon* ombrel_indicator_fallback(AppIndicator*) {
  static bool said = false;
  if (!said) {
    said = true;
    std::fputs("ombrel: no StatusNotifier host on the session bus; the tray icon is not shown\n", stderr);
    std::fflush(stderr);
  }
  return nullptr;
}

static void ombrel_indicator_class_init(OmbrelIndicatorClass* klass) {
  APP_INDICATOR_CLASS(klass)->fallback = ombrel_indicator_fallback;
}

static void ombrel_indicator_init(OmbrelIndicator*) {}

namespace ombrel::desktop {
namespace {

constexpr const char* kIndicatorId = "main-tray";
constexpr const char* kTooltip = "Ombrel";
constexpr const char* kIdKey = "ombrel-tray-id";

}  // namespace

Result<std::shared_ptr<AppIndicatorTray>> AppIndicatorTray::create(AppHandle& app, app::TrayWindowActions actions,
                                                                   const std::filesystem::path& icon_dir) {
  // The application's own icon, read by name from `icon_dir` by the panel.
  if (auto written = write_app_icon(icon_dir); !written) {
    // Without its picture the icon still carries the menu; the panel shows a stand-in.
    std::fprintf(stderr, "ombrel: tray icon picture not written to %s: %s\n", icon_dir.c_str(),
                 written.error().c_str());
  }
  const std::string icon_name(kBundleIdentifier);
  auto* indicator = APP_INDICATOR(g_object_new(ombrel_indicator_get_type(), "id", kIndicatorId, "category",
                                               "ApplicationStatus", "icon-name", icon_name.c_str(), "icon-theme-path",
                                               icon_dir.c_str(), nullptr));
  if (indicator == nullptr) return unexpected(std::string("the tray icon could not be created"));
  app_indicator_set_title(indicator, kTooltip);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  std::shared_ptr<AppIndicatorTray> tray(new AppIndicatorTray(app, std::move(actions), indicator));
  tray->install_menu(app::tray_menu_layout({}, {}));
  return tray;
}

AppIndicatorTray::~AppIndicatorTray() { g_object_unref(indicator_); }

Result<void> AppIndicatorTray::set_menu(const app::TrayMenu& menu) {
  return run_on_main_thread<void>(app_.main_thread(), [this, menu]() -> Result<void> {
    install_menu(menu);
    return {};
  });
}

void AppIndicatorTray::install_menu(const app::TrayMenu& menu) {
  const auto add_item = [this](GtkWidget* parent, const app::TrayMenuEntry& entry) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(escape_mnemonics(entry.label).c_str());
    g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* clicked, gpointer self) {
                       static_cast<AppIndicatorTray*>(self)->clicked(
                           static_cast<const char*>(g_object_get_data(G_OBJECT(clicked), kIdKey)));
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(parent), item);
    return item;
  };

  GtkWidget* root = gtk_menu_new();
  GtkWidget* show_item = nullptr;
  for (const app::TrayMenuEntry& entry : menu) {
    switch (entry.kind) {
      case app::TrayMenuEntry::Kind::kSeparator:
        gtk_menu_shell_append(GTK_MENU_SHELL(root), gtk_separator_menu_item_new());
        break;
      case app::TrayMenuEntry::Kind::kSubmenu: {
        GtkWidget* holder = gtk_menu_item_new_with_mnemonic(escape_mnemonics(entry.label).c_str());
        GtkWidget* submenu = gtk_menu_new();
        for (const app::TrayMenuEntry& child : entry.children) add_item(submenu, child);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(holder), submenu);
        gtk_menu_shell_append(GTK_MENU_SHELL(root), holder);
        break;
      }
      case app::TrayMenuEntry::Kind::kItem: {
        GtkWidget* item = add_item(root, entry);
        if (entry.id == app::kTrayShowId) show_item = item;
        break;
      }
    }
  }
  gtk_widget_show_all(root);
  // The indicator takes its own reference and drops the previous menu.
  app_indicator_set_menu(indicator_, GTK_MENU(root));
  // The panel's activation of the icon (the item's secondary activation: the library
  // exports the menu for the primary one) shows the window, like the show entry.
  app_indicator_set_secondary_activate_target(indicator_, show_item);
}

void AppIndicatorTray::clicked(const char* id) {
  app::on_tray_menu_event(app_, id ? id : "", actions_);
}

}  // namespace ombrel::desktop
