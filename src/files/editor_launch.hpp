#pragma once

// Handing a file to another program: the desktop's default application, or an editor
// command the user configured, whose exit is reported on "editor://<id>/exit".

#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"

namespace ombrel::files {

// The editor's words: `command` split by shell rules, "{path}" in every word replaced by
// `path`, or `path` appended as one more word when no word holds the placeholder.
Result<std::vector<std::string>> editor_argv(const std::string& command, const std::string& path);

// Opens an existing path with its default application through the registered opener.
Result<void> editor_open_external(std::string path);

// Starts the editor without a shell, inheriting the standard streams, and answers its id
// ("editor-0", "editor-1", … in launch order). The editor is never killed by us; its exit
// is emitted as {success, code, error}.
asio::awaitable<Result<std::string>> editor_open_with(AppHandle& app, std::string command,
                                                      std::string path);

}  // namespace ombrel::files
