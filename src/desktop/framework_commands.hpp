#pragma once

// The framework's own commands ("plugin:<service>|<command>") that the interface uses. The
// bridge has already admitted the call; an admitted command not implemented here answers
// "not implemented: <name>".

#include <string>
#include <string_view>

#include <gtk/gtk.h>

#include "base/expected.hpp"
#include "base/json.hpp"
#include "desktop/event_delivery.hpp"
#include "desktop/main_window.hpp"

namespace ombrel::desktop {

class FrameworkCommands {
 public:
  FrameworkCommands(GApplication* app, WebViewEventSink& events) : app_(app), events_(events) {}

  void set_window(MainWindow* window) { window_ = window; }

  // Main thread. The error is a plain text.
  Expected<Json, std::string> run(std::string_view name, const Json& args);

 private:
  Expected<Json, std::string> run_window(std::string_view command, const Json& args);
  Expected<Json, std::string> run_event(std::string_view command, const Json& args);
  Expected<Json, std::string> run_notification(std::string_view command, const Json& args);

  GApplication* app_;
  WebViewEventSink& events_;
  MainWindow* window_ = nullptr;
  long next_listener_id_ = 1;
};

}  // namespace ombrel::desktop
