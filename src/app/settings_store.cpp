#include "app/settings_store.hpp"

#include <ctime>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"

namespace ombrel::app {
namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// A second unreadable file within the same second gets a numbered name; past this many the
// rename gives up rather than search on.
constexpr int kMaxKeptNameAttempts = 100;

std::string utc_stamp(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

Result<std::filesystem::path> move_aside(const std::filesystem::path& path,
                                         std::chrono::system_clock::time_point now) {
  const std::string base = path.filename().string() + ".corrupt-" + utc_stamp(now);
  for (int attempt = 0; attempt < kMaxKeptNameAttempts; ++attempt) {
    const std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt + 1);
    const std::filesystem::path target = path.parent_path() / name;
    std::error_code error;
    if (std::filesystem::exists(target, error)) continue;
    std::filesystem::rename(path, target, error);
    if (error) {
      return unexpected("failed to rename " + path.string() + " -> " + target.string() + ": " +
                        error.message());
    }
    return target;
  }
  return unexpected("failed to rename " + path.string() + ": every kept name is taken");
}

// The file's bytes; "{}" when there is no file yet.
Result<std::string> read_settings_bytes(const std::filesystem::path& path) {
  auto content = read_whole_file(path);
  if (content) return std::move(*content);
  if (content.error() == std::errc::no_such_file_or_directory) return std::string("{}");
  return unexpected("failed to read " + path.string() + ": " + content.error().message());
}

}  // namespace

Result<std::filesystem::path> store_path(AppHandle& app) {
  const auto& dir = app.app_data_dir();
  if (!dir) return unexpected("failed to resolve app data dir: " + dir.error());
  if (auto created = ensure_directory(*dir); !created) {
    return unexpected(std::move(created).error());
  }
  return *dir / kSettingsFileName;
}

Result<std::string> read_settings_text(AppHandle& app) {
  auto path = store_path(app);
  if (!path) return unexpected(std::move(path).error());
  auto content = read_settings_bytes(*path);
  if (!content) return content;
  if (!is_valid_utf8(*content)) {
    return unexpected("failed to read " + path->string() + ": " + std::string(kNotUtf8));
  }
  return content;
}

Result<std::variant<std::string, UnreadableSettings>> load_settings_text(
    AppHandle& app, std::chrono::system_clock::time_point now) {
  auto path = store_path(app);
  if (!path) return unexpected(std::move(path).error());
  auto content = read_settings_bytes(*path);
  if (!content) return unexpected(std::move(content).error());
  // An empty file is the empty document to the interface, not an unreadable one.
  if (content->empty()) return std::move(*content);
  std::string reason(kNotUtf8);
  if (is_valid_utf8(*content)) {
    auto document = parse_json_bounded(*content);
    if (document) return std::move(*content);
    reason = std::move(document).error();
  }
  auto kept = move_aside(*path, now);
  if (!kept) return unexpected(std::move(kept).error());
  return UnreadableSettings{std::move(*kept), std::move(reason)};
}

Result<void> write_settings_text(AppHandle& app, std::string_view text) {
  auto path = store_path(app);
  if (!path) return unexpected(std::move(path).error());
  if (auto created = ensure_directory(path->parent_path()); !created) {
    return unexpected(std::move(created).error());
  }
  const std::filesystem::path temporary = path->parent_path() / kSettingsTemporaryName;
  auto written = write_file_atomically(*path, text, kPrivateFileMode, temporary);
  if (written) return {};
  const AtomicWriteFailure& failure = written.error();
  if (failure.stage == AtomicWriteStage::kWriteTemporary) {
    return unexpected("failed to write " + temporary.string() + ": " + failure.reason);
  }
  return unexpected("failed to rename " + temporary.string() + " -> " + path->string() + ": " +
                    failure.reason);
}

}  // namespace ombrel::app
