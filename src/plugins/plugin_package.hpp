#pragma once

// Installing a plugin package: a gzip tar archive of one plugin folder, with an optional
// minisign signature for the package key. The archive is staged in its own folder under
// "plugin-cache", its members are checked from tar's listings before extraction and the
// extracted tree again after it, and only then does it replace the installed plugin. The
// staging folder goes whatever the outcome.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::plugins {

struct PluginInstallResult {
  std::string id;
  bool signed_package = false;  // a signature was given and verified
};

// Blocking: runs tar three times.
Result<PluginInstallResult> install_plugin_package(const AppHandle& app, const std::string& bytes,
                                                   const std::optional<std::string>& signature);

// {id, signed}
asio::awaitable<Result<Json>> plugin_install_from_bytes(AppHandle& app,
                                                        std::vector<std::uint8_t> data,
                                                        std::optional<std::string> sig);

}  // namespace ombrel::plugins
