#include "base/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace ombrel {
namespace {

Result<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home);
  }
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr &&
                                                entry->pw_dir[0] == '/') {
    return std::filesystem::path(entry->pw_dir);
  }
  return unexpected(std::string("no home directory: HOME is not an absolute path"));
}

Result<std::filesystem::path> xdg_base(const char* variable, const char* fallback_below_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  auto home = home_directory();
  if (!home) return home;
  return *home / fallback_below_home;
}

Result<std::filesystem::path> app_dir_under(const char* variable, const char* fallback) {
  auto base = xdg_base(variable, fallback);
  if (!base) return base;
  return *base / kBundleIdentifier;
}

}  // namespace

AppDirectories resolve_app_directories() {
  return AppDirectories{
      .data_dir = app_dir_under("XDG_DATA_HOME", ".local/share"),
      .log_dir = app_dir_under("XDG_STATE_HOME", ".local/state"),
  };
}

Result<void> ensure_directory(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!error && std::filesystem::is_directory(dir, error)) return {};
  if (!error) error = std::make_error_code(std::errc::not_a_directory);
  return unexpected("failed to create " + dir.string() + ": " + error.message());
}

}  // namespace ombrel
