#include "app/settings_store.hpp"

#include "base/atomic_file.hpp"
#include "base/file_read.hpp"
#include "base/utf8.hpp"

namespace ombrel::app {

Result<std::filesystem::path> store_path(AppHandle& app) {
  const auto& dir = app.app_data_dir();
  if (!dir) return unexpected("failed to resolve app data dir: " + dir.error());
  if (auto created = ensure_directory(*dir); !created) return unexpected(std::move(created).error());
  return *dir / kSettingsFileName;
}

Result<std::string> read_settings_text(AppHandle& app) {
  auto path = store_path(app);
  if (!path) return unexpected(std::move(path).error());
  auto content = read_whole_file(*path);
  if (!content) {
    if (content.error() == std::errc::no_such_file_or_directory) return std::string("{}");
    return unexpected("failed to read " + path->string() + ": " + content.error().message());
  }
  if (!is_valid_utf8(*content)) {
    return unexpected("failed to read " + path->string() + ": stream did not contain valid UTF-8");
  }
  return std::move(*content);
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
