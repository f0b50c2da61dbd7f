#pragma once

// config.json: the interface's whole settings document, stored as opaque text exactly as
// the interface last wrote it.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"

namespace ombrel::app {

inline constexpr std::string_view kSettingsFileName = "config.json";
inline constexpr std::string_view kSettingsTemporaryName = "config.json.tmp";

// The path of config.json; creates the application data directory when it is missing.
Result<std::filesystem::path> store_path(AppHandle& app);

// The file's text; "{}" when there is no file yet.
Result<std::string> read_settings_text(AppHandle& app);

// Replaces config.json with `text` through config.json.tmp. The file is flushed before
// the rename and the directory after it, so a power loss leaves the old or the new text.
Result<void> write_settings_text(AppHandle& app, std::string_view text);

}  // namespace ombrel::app
