#pragma once

// The two schemes the web view loads from: the application's own ("ombrel://app/…", from
// the embedded asset table, pages with the completed content policy) and local files
// ("asset://localhost/<percent-encoded absolute path>", within the asset scope only).
// Both answer only the main view; everything else is "not found".

#include <webkit2/webkit2.h>

#include <functional>

#include "desktop/app_context.hpp"

namespace ombrel::desktop {

class AssetProtocol {
 public:
  // `main_view` tells which view may load; it changes when the window is created.
  AssetProtocol(const AppContext& context, std::function<WebKitWebView*()> main_view)
      : context_(context), main_view_(std::move(main_view)) {}

  void register_with(WebKitWebContext* web_context);

 private:
  static void on_app_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_file_request(WebKitURISchemeRequest* request, gpointer self);
  bool from_main_view(WebKitURISchemeRequest* request) const;

  const AppContext& context_;
  std::function<WebKitWebView*()> main_view_;
};

}  // namespace ombrel::desktop
