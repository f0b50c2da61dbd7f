#pragma once

// The plugin store's commands: list the installed plugins, read one's entry script and style
// sheet, install from a local folder, uninstall, and name the platform for sidecar choice.
// All run to completion on the calling path; failures are the texts of plugin_store.hpp.

#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::plugins {

// [{id, manifest, error}] sorted by id; a bad folder is an entry with "error" set.
Result<Json> plugin_list(AppHandle& app);
// {source, css}
Result<Json> plugin_read_bundle(AppHandle& app, std::string id);
// The installed plugin's id.
Result<std::string> plugin_install_from_path(AppHandle& app, std::string src);
Result<void> plugin_uninstall(AppHandle& app, std::string id);
Result<std::string> sidecar_platform_key();

}  // namespace ombrel::plugins
