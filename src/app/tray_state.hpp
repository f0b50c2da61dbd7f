#pragma once

// What the tray keeps between commands: the host list and the plugin entries the interface
// last sent, and the tray icon the set-up step built. One per process, registered with the
// application by the set-up step and handed to the tray commands.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/tray_menu.hpp"
#include "base/app_error.hpp"
#include "base/json_read.hpp"

namespace ombrel::app {

// Both records read from {"id", "label"} (other members ignored) or from [id, label]; the
// texts are taken as they come, empty or repeated ones included.
struct TrayHost {
  static constexpr std::string_view kRecordName = "TrayHost";
  std::string id;
  std::string label;
  static Result<TrayHost> from_json(const Json& value);
  friend bool operator==(const TrayHost&, const TrayHost&) = default;
};

struct TrayPluginItem {
  static constexpr std::string_view kRecordName = "TrayPluginItem";
  std::string id;
  std::string label;
  static Result<TrayPluginItem> from_json(const Json& value);
  friend bool operator==(const TrayPluginItem&, const TrayPluginItem&) = default;
};

// The status-bar icon as the core sees it; the desktop layer implements it. The headless
// driver has none.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Replaces the icon's menu with `menu`, built whole; on failure the old menu stays and
  // the text is the window system's.
  virtual Result<void> set_menu(const TrayMenu& menu) = 0;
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
