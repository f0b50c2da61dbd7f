/*
 * Resolves the per-user data and log directories from the XDG variables or the home directory, and
 * creates directories with a private mode. resolve_app_directories builds each path through
 * app_dir_under and xdg_base. ensure_directory and ensure_private_directory both use
 * create_missing_directories, which walks the path one component at a time; they differ in how
 * they report a failure and in whether they tighten the final folder's mode.
 */
#include "base/app_paths.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "base/user_home.hpp"

namespace ombrel {
namespace {

// Only an absolute value counts, so an unset, empty or relative one falls back: with XDG_DATA_HOME
// unset and home /home/u the base is /home/u/.local/share. A failed home lookup is passed on
// unchanged.
Result<std::filesystem::path> xdg_base(const char* variable, const char* fallback_below_home) {
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
    return std::filesystem::path(value);
  }
  auto home = user_home_directory();
  if (!home) return home;
  return *home / fallback_below_home;
}

// Appends the bundle identifier, so /home/u/.local/share becomes /home/u/.local/share/<bundle id>.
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

namespace {

// 0 or the errno of the failing step; `info` describes `dir` on success.
int create_missing_directories(const std::filesystem::path& dir, struct stat& info) {
  std::filesystem::path prefix;
  // Iterating a path yields the root "/" first and then each name, so every prefix from the root
  // down is tried; a component that already exists gives EEXIST and keeps its mode.
  for (const auto& part : dir) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), kPrivateDirectoryMode) == 0 || errno == EEXIST) continue;
    return errno;
  }
  // The final stat fills `info` for the caller and catches a last component that exists as a plain
  // file, which mkdir also reports as EEXIST.
  if (::stat(dir.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return 0;
}

}  // namespace

Result<void> ensure_directory(const std::filesystem::path& dir) {
  struct stat info {};
  if (const int error = create_missing_directories(dir, info); error != 0) {
    return unexpected("failed to create " + dir.string() + ": " +
                      std::error_code(error, std::generic_category()).message());
  }
  return {};
}

int ensure_private_directory(const std::filesystem::path& dir) {
  struct stat info {};
  if (const int error = create_missing_directories(dir, info); error != 0) return error;
  // Nothing changes when no group or other bit is set; otherwise only the owner bits are kept, so
  // 0755 becomes 0700.
  if ((info.st_mode & 077) == 0) return 0;
  // Only a folder of our own; stat followed a link to it, chmod follows the same.
  if (info.st_uid != ::geteuid()) return EPERM;
  return ::chmod(dir.c_str(), info.st_mode & 0700) == 0 ? 0 : errno;
}

}  // namespace ombrel
