/*
 * Locates, reads, validates and writes the settings file under the app data directory. Reads stop
 * at kSettingsMaxBytes, and a missing file reads as "{}". load_settings_text returns a valid
 * file's text unchanged. It renames an unparsable, non-UTF-8 or oversized file aside under a
 * UTC-stamped name and reports that name and the reason, so the caller can start afresh; other
 * read failures stay errors. Writes go through a temporary file in the same directory and a
 * rename.
 */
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

// gmtime_r fills a local struct rather than shared static storage. The format yields 16
// characters, which fit the 32-byte buffer.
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
  // Attempt 0 uses the base name and attempt n appends "-" and n+1, so names run base, base-2,
  // base-3, up to base-100.
  for (int attempt = 0; attempt < kMaxKeptNameAttempts; ++attempt) {
    const std::string name = attempt == 0 ? base : base + "-" + std::to_string(attempt + 1);
    const std::filesystem::path target = path.parent_path() / name;
    std::error_code error;
    // An existing name is skipped, because rename would otherwise replace a file kept earlier.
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

// The file's bytes; "{}" when there is no file yet. Read without blocking on a FIFO and
// without reading past the limit.
Expected<std::string, BoundedReadFailure> read_settings_bytes(const std::filesystem::path& path) {
  auto content = read_regular_file(path, kSettingsMaxBytes);
  if (content) return std::move(*content);
  // Only a missing file counts as empty settings, and "{}" parses as an empty object. Any other
  // read failure is passed up.
  if (content.error().error == std::errc::no_such_file_or_directory) return std::string("{}");
  return unexpected(content.error());
}

std::string read_failure_text(const std::filesystem::path& path, const BoundedReadFailure& failure) {
  return "failed to read " + path.string() + ": " + describe_read_failure(failure, kSettingsMaxBytes);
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

Result<std::optional<Json>> read_settings_document(std::string_view text) {
  if (text.size() > kSettingsMaxBytes)
    return unexpected("larger than " + std::to_string(kSettingsMaxBytes) + " bytes");
  // An existing empty file gives "" here, which is accepted as no document rather than rejected as
  // bad JSON.
  if (text.empty()) return std::optional<Json>();
  if (!is_valid_utf8(text)) return unexpected(std::string(kNotUtf8));
  auto document = parse_json_bounded(text);
  if (!document) return unexpected(std::move(document).error());
  return std::optional<Json>(std::move(*document));
}

Result<std::string> read_settings_text(AppHandle& app) {
  auto path = store_path(app);
  if (!path) return unexpected(std::move(path).error());
  auto content = read_settings_bytes(*path);
  if (!content) return unexpected(read_failure_text(*path, content.error()));
  // This path checks UTF-8 only; JSON validity is left to read_settings_document.
  if (!is_valid_utf8(*content)) {
    return unexpected("failed to read " + path->string() + ": " + std::string(kNotUtf8));
  }
  return std::move(*content);
}

Result<std::variant<std::string, UnreadableSettings>> load_settings_text(
    AppHandle& app, std::chrono::system_clock::time_point now) {
  auto path = store_path(app);
  if (!path) return unexpected(std::move(path).error());
  auto content = read_settings_bytes(*path);
  std::string reason;
  if (content) {
    auto document = read_settings_document(*content);
    // The original text is returned, not a re-serialized document, so its formatting is kept.
    if (document) return std::move(*content);
    reason = std::move(document).error();
  } else if (content.error().error == FileRefusal::kTooLarge) {
    reason = describe_read_failure(content.error(), kSettingsMaxBytes);
  } else {
    return unexpected(read_failure_text(*path, content.error()));
  }
  // `now` comes from the caller, so the kept name follows the caller's clock.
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
  // The temporary sits beside the target so the final rename stays within one filesystem.
  const std::filesystem::path temporary = path->parent_path() / kSettingsTemporaryName;
  auto written = write_file_atomically(*path, text, kPrivateFileMode, temporary);
  if (written) return {};
  const AtomicWriteFailure& failure = written.error();
  // The failing stage decides whether the message names the temporary alone or the rename.
  if (failure.stage == AtomicWriteStage::kWriteTemporary) {
    return unexpected("failed to write " + temporary.string() + ": " + failure.reason);
  }
  return unexpected("failed to rename " + temporary.string() + " -> " + path->string() + ": " +
                    failure.reason);
}

}  // namespace ombrel::app
