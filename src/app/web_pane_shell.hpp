#pragma once

// The window's list of web-pane views: external pages laid over an area of the main window.
// The desktop layer registers its implementation at start-up; a process without a window
// (the headless driver) has none. Every call may be made from any thread: the
// implementation does the work on the window system's thread and waits for it.

#include <memory>
#include <optional>
#include <string>

#include "base/app_error.hpp"

namespace ombrel::app {

struct WebPaneRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class WebPaneShell {
 public:
  virtual ~WebPaneShell() = default;
  // Adds a view labelled `label` that loads `url` at `rect` (at least 1 × 1) and may only
  // navigate to http and https addresses. An existing label is refused.
  virtual Result<void> add(const std::string& label, const std::string& url, WebPaneRect rect) = 0;
  // Moves, resizes and shows the view; false when no view has the label.
  virtual Result<bool> show_at(const std::string& label, WebPaneRect rect) = 0;
  // Hides the view where it is; false when no view has the label.
  virtual Result<bool> hide(const std::string& label) = 0;
  virtual Result<bool> close(const std::string& label) = 0;
  // The address the view shows now; none when no view has the label.
  virtual Result<std::optional<std::string>> current_url(const std::string& label) = 0;
};

std::shared_ptr<WebPaneShell> current_web_pane_shell();
// Replaces the registered shell; null removes it.
void register_web_pane_shell(std::shared_ptr<WebPaneShell> shell);

}  // namespace ombrel::app
