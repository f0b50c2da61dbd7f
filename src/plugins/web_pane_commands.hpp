#pragma once

// The four web-pane commands: external http(s) pages laid over an area of the main window as
// child views. Panes are found by label in the window's own list; the core keeps no table.
// Only the interface's own web view ("main") may use them.

#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/calling_webview.hpp"
#include "base/json.hpp"

namespace ombrel::plugins {

// Logical window units; read from {"x","y","width","height"} or [x, y, width, height].
struct WebPaneBounds {
  static constexpr std::string_view kRecordName = "Bounds";
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  static Result<WebPaneBounds> from_json(const Json& value);
};

std::string web_pane_label(std::string_view id);

// "workspace access required" unless the caller is "main"; then, when bounds are given,
// "invalid web pane bounds" for a value that is not finite or a negative size.
Expected<void, AppError> check_web_pane_access(std::string_view label, const WebPaneBounds* bounds);

asio::awaitable<Expected<void, AppError>> web_pane_create(const CallingWebview& caller, std::string id,
                                                          std::string url, WebPaneBounds bounds);
asio::awaitable<Expected<void, AppError>> web_pane_sync(const CallingWebview& caller, std::string id,
                                                        WebPaneBounds bounds, bool visible);
asio::awaitable<Expected<void, AppError>> web_pane_close(const CallingWebview& caller, std::string id);
asio::awaitable<Expected<void, AppError>> web_pane_open_external(const CallingWebview& caller,
                                                                 std::string id);

}  // namespace ombrel::plugins
