#pragma once

// What the tray keeps between commands: the host list and the plugin entries the interface
// last sent, and the tray icon the set-up step built. One per process, registered with the
// application by the set-up step and handed to the tray commands.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ombrel::app {

struct TrayHost {
  std::string id;
  std::string label;
};

struct TrayPluginItem {
  std::string id;
  std::string label;
};

// The status-bar icon as the core sees it; the desktop layer implements it. The headless
// driver has none.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
};

// Each field has its own lock and no method holds two of them, so a menu rebuild copies the
// lists first and only then locks the icon.
class TrayState {
 public:
  explicit TrayState(std::shared_ptr<TrayIcon> tray) : tray_(std::move(tray)) {}
  TrayState(const TrayState&) = delete;
  TrayState& operator=(const TrayState&) = delete;

  std::vector<TrayHost> hosts() const;
  void set_hosts(std::vector<TrayHost> hosts);
  std::vector<TrayPluginItem> plugin_items() const;
  void set_plugin_items(std::vector<TrayPluginItem> items);

  // Runs `fn` with the icon (null when there is none) while the icon's lock is held, so
  // that two menu replacements never interleave.
  template <class Fn>
  decltype(auto) with_tray(Fn&& fn) {
    std::lock_guard lock(tray_mutex_);
    return std::forward<Fn>(fn)(tray_.get());
  }

 private:
  mutable std::mutex hosts_mutex_;
  std::vector<TrayHost> hosts_;
  mutable std::mutex plugin_items_mutex_;
  std::vector<TrayPluginItem> plugin_items_;
  std::mutex tray_mutex_;
  std::shared_ptr<TrayIcon> tray_;
};

}  // namespace ombrel::app
