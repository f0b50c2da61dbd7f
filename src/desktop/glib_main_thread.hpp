#pragma once

// The core's main thread is GTK's: tasks posted from any thread are queued on the default
// GLib main context and run by its loop, never inline in the poster's call.

#include "base/main_thread.hpp"

namespace ombrel::desktop {

class GlibMainThread final : public MainThread {
 public:
  void post(std::function<void()> task) override;
};

}  // namespace ombrel::desktop
