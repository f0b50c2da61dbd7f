#pragma once

// Where the system proxy settings come from. The connect chain and the snapshot command ask
// through this interface; the composition root decides which source it is (GNOME's settings
// in the application, a fixed one in tests).

#include <functional>
#include <memory>
#include <string_view>

#include "app/system_proxy_snapshot.hpp"

namespace ombrel::app {

inline constexpr std::string_view kSystemProxyChanged = "system-proxy-changed";

// Watching ends when the handle is destroyed: no listener call runs after that.
class SystemProxyWatch {
 public:
  virtual ~SystemProxyWatch() = default;
};

class SystemProxySource {
 public:
  using Listener = std::function<void(const SystemProxySnapshot&)>;

  virtual ~SystemProxySource() = default;

  // The settings now. Never fails; nothing configured is the empty snapshot.
  virtual SystemProxySnapshot read() const = 0;

  // Calls `listener` with a fresh snapshot after every change, from a thread of the
  // source's own, until the handle goes.
  virtual std::unique_ptr<SystemProxyWatch> watch(Listener listener) = 0;
};

}  // namespace ombrel::app
