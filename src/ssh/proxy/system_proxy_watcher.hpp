#pragma once

// Watches GNOME's proxy settings on a thread of its own and reports a fresh snapshot after
// every change. The environment does not change while the process runs, so there is nothing
// to watch without GNOME's settings.

#include <functional>
#include <memory>

#include "ssh/proxy/system_proxy_snapshot.hpp"

namespace ombrel::ssh {

inline constexpr std::string_view kSystemProxyChanged = "system-proxy-changed";

class SystemProxyWatcher {
 public:
  using Listener = std::function<void(const SystemProxySnapshot&)>;

  // Starts the thread. Without the org.gnome.system.proxy schema it prints
  // "org.gnome.system.proxy not installed; system-proxy push disabled" on standard error and
  // ends at once; on-demand reads keep working.
  explicit SystemProxyWatcher(Listener listener);
  // Stops the thread's loop and joins it.
  ~SystemProxyWatcher();
  SystemProxyWatcher(const SystemProxyWatcher&) = delete;
  SystemProxyWatcher& operator=(const SystemProxyWatcher&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ombrel::ssh
