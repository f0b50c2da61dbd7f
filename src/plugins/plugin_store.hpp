#pragma once

// Where installed plugins live and the folder operations the store, the package installer
// and the sidecar launcher share. One folder per plugin under "plugins" in the application
// data directory, named by the plugin's id. Failures are the texts the commands answer.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::plugins {

// 1 to 64 bytes of a-z, 0-9 and "-".
bool is_valid_plugin_id(std::string_view id);

// The data directory joined with "plugins"; not created here.
Result<std::filesystem::path> plugins_root(const AppHandle& app);

// plugins_root joined with `id`, after the id check ("invalid plugin id: <id>").
Result<std::filesystem::path> plugin_dir(const AppHandle& app, std::string_view id);

// Plugin files are read only when they are regular files of at most these sizes: the
// commands run on the main thread, where waiting for a writer to a FIFO or reading an
// endless device would hold up every later command.
inline constexpr std::size_t kMaxPluginManifestBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxPluginScriptBytes = 64 * 1024 * 1024;

// The folder's "plugin.json" parsed as any JSON value, objects with their keys sorted.
// Fails with "failed to read <file>: <reason>", the reason also "not a regular file" or
// "larger than <n> bytes".
Result<Json> read_plugin_manifest(const std::filesystem::path& folder);

// Copies directories and regular files (content and permission bits, without the
// set-user-id, set-group-id and sticky bits); links and special files are left out.
Result<void> copy_dir_recursive(const std::filesystem::path& source,
                                const std::filesystem::path& target);

// Removes "official" from the folder's plugin.json, rewriting it pretty-printed; a file that
// cannot be read, parsed or written is left as it is.
void strip_official_flag(const std::filesystem::path& folder);

// Whether `inner` is `outer` or lies below it, compared component by component.
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Removes `path` with everything under it; a link is removed as a link. A missing path is
// success. The failure text is the system's.
Result<void> remove_tree(const std::filesystem::path& path);

}  // namespace ombrel::plugins
