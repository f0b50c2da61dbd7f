#pragma once

// The fixed configuration the application starts with: identity, the main window, the
// interface's assets and the policy they are served under. Built once, before the
// application, and never changed.

#include <string>
#include <string_view>

#include "app/app_version.hpp"
#include "desktop/asset_table.hpp"

namespace ombrel::desktop {

inline constexpr std::string_view kProductName = "Ombrel";
inline constexpr std::string_view kAppVersion = app::kApplicationVersion;
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kAppScheme = "ombrel";
inline constexpr std::string_view kAppOrigin = "ombrel://app";
inline constexpr std::string_view kEntryUrl = "ombrel://app/index.html";

struct WindowConfig {
  int width = 1080;
  int height = 700;
  int min_width = 960;
  int min_height = 600;
  bool transparent = true;
};

struct AppContext {
  AssetTable assets;
  std::string content_policy;
  WindowConfig window;
};

}  // namespace ombrel::desktop
