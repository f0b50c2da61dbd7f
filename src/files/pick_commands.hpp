#pragma once

// pick_local_dir, pick_local_file and pick_local_save_path: the desktop's own file dialogs.
// Each call opens its dialog from the main thread and waits, without holding any thread, for
// its one answer; a dialog whose answer can never come (no dialog service, a main thread that
// dropped the step) fails with "<kind> dialog channel closed: channel closed".

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/file_dialogs.hpp"
#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::files {

using Extensions = std::optional<std::vector<std::string>>;

// The dialogs as asked of the service; exposed for the tests of the filters.
app::FileDialogRequest pick_file_request(const Extensions& extensions);
app::FileDialogRequest save_path_request(const std::optional<std::string>& default_name,
                                         const Extensions& extensions);

// Each answers the chosen path as text (U+FFFD for undecodable bytes) or null.
asio::awaitable<Result<Json>> pick_local_dir(AppHandle& app);
asio::awaitable<Result<Json>> pick_local_file(AppHandle& app, Extensions extensions);
asio::awaitable<Result<Json>> pick_local_save_path(AppHandle& app,
                                                   std::optional<std::string> default_name,
                                                   Extensions extensions);

}  // namespace ombrel::files
