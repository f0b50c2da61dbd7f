#pragma once

// The status-bar icon: a StatusNotifierItem through libayatana-appindicator, its menu
// exported over D-Bus for the panel. Clicks come back on the main thread.

#include <filesystem>
#include <memory>

#include "app/tray_menu.hpp"
#include "app/tray_state.hpp"
#include "base/app_error.hpp"
#include "base/app_handle.hpp"

typedef struct _AppIndicator AppIndicator;

namespace ombrel::desktop {

class AppIndicatorTray final : public app::TrayIcon {
 public:
  // Main thread only. `icon_dir` receives the icon's picture, which the panel reads by
  // name from there.
  static Result<std::shared_ptr<AppIndicatorTray>> create(AppHandle& app, app::TrayWindowActions actions,
                                                          const std::filesystem::path& icon_dir);
  ~AppIndicatorTray() override;
  AppIndicatorTray(const AppIndicatorTray&) = delete;
  AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

  // From any thread: the menu is built on the main thread, and a caller elsewhere waits
  // for it. Such a caller must not hold anything the main thread may wait for.
  Result<void> set_menu(const app::TrayMenu& menu) override;

 private:
  AppIndicatorTray(AppHandle& app, app::TrayWindowActions actions, AppIndicator* indicator)
      : app_(app), actions_(std::move(actions)), indicator_(indicator) {}
  void install_menu(const app::TrayMenu& menu);
  void clicked(const char* id);

  AppHandle& app_;
  app::TrayWindowActions actions_;
  AppIndicator* indicator_;
};

}  // namespace ombrel::desktop
