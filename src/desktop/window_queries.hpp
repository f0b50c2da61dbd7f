#pragma once

// The framework's read-only window and web view queries, answered from GTK in the shapes
// the interface's framework bindings read: sizes {width, height} and positions {x, y} in
// physical pixels, monitors {name, size, position, workArea, scaleFactor}.

#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace ombrel::desktop {

// Main thread. "unknown" when `command` is no query of the window service.
Expected<Json, std::string> query_window(GtkWindow* window, std::string_view command,
                                         const Json& args);

// Main thread. "unknown" when `command` is no query of the web view service.
Expected<Json, std::string> query_webview(GtkWindow* window, WebKitWebView* view,
                                          std::string_view command);

}  // namespace ombrel::desktop
