#pragma once

// config.json: the interface's whole settings document, stored as opaque text exactly as
// the interface last wrote it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::app {

inline constexpr std::string_view kSettingsFileName = "config.json";
inline constexpr std::string_view kSettingsTemporaryName = "config.json.tmp";
// Far above any host list a person keeps; the document is read and parsed on the window's
// thread at start-up, so its size is bounded like any file from outside.
inline constexpr std::uint64_t kSettingsMaxBytes = 16 * 1024 * 1024;

// The document a settings text holds: nothing for the empty text (the empty document), else
// the parsed JSON, or why it cannot be loaded (too large, not UTF-8, not JSON, nested too
// deeply). The store refuses to write what it could not read back.
Result<std::optional<Json>> read_settings_document(std::string_view text);

// The path of config.json; creates the application data directory when it is missing.
Result<std::filesystem::path> store_path(AppHandle& app);

// The file's text; "{}" when there is no file yet.
Result<std::string> read_settings_text(AppHandle& app);

// A config.json the interface could not load: read_settings_document refuses its text, or
// the file is larger than kSettingsMaxBytes.
struct UnreadableSettings {
  std::filesystem::path kept_as;  // where the file now is
  std::string reason;
};

// The file's text as read_settings_text gives it, or, for an unreadable document, the file
// moved aside to config.json.corrupt-<UTC time>: whatever the interface writes next (its
// defaults) can then never replace the only copy of a host list.
Result<std::variant<std::string, UnreadableSettings>> load_settings_text(
    AppHandle& app, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Replaces config.json with `text` through config.json.tmp; the caller has checked the text
// with read_settings_document. The file is flushed before
// the rename and the directory after it, so a power loss leaves the old or the new text.
Result<void> write_settings_text(AppHandle& app, std::string_view text);

}  // namespace ombrel::app
