#pragma once

// Where the application keeps its files: the data directory (config.json, the journals,
// known_hosts, plugins) and the log directory (diagnostics), both per user.

#include <filesystem>
#include <string>

#include <sys/types.h>

#include "base/app_error.hpp"

namespace ombrel {

inline constexpr std::string_view kBundleIdentifier = "cn.brightfen.ombrel";

struct AppDirectories {
  Result<std::filesystem::path> data_dir = unexpected(std::string("not resolved"));
  Result<std::filesystem::path> log_dir = unexpected(std::string("not resolved"));
};

// ${XDG_DATA_HOME:-~/.local/share}/<bundle id> and ${XDG_STATE_HOME:-~/.local/state}/<bundle id>.
// A relative XDG value is ignored, as the XDG rules ask. The error texts say why no home
// directory could be found.
AppDirectories resolve_app_directories();

// Every folder the core creates is private to the user, as the XDG rules ask of the
// folders below the base directories.
inline constexpr mode_t kPrivateDirectoryMode = 0700;

// Creates `dir` with all missing parents (each created with kPrivateDirectoryMode; existing
// ones keep theirs); an existing directory is fine. The failure text is
// "failed to create <dir>: <reason>".
Result<void> ensure_directory(const std::filesystem::path& dir);

// As ensure_directory, for a folder that holds what only the user may read: `dir` itself
// loses every group and other permission an older version left on it. 0 or the errno of the
// failing step (EPERM for a folder of another user that others may use).
int ensure_private_directory(const std::filesystem::path& dir);

}  // namespace ombrel
