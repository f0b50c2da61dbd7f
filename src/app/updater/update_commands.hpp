#pragma once

// The update commands: update_check, and update_download_and_install (also reached as
// update_install_and_restart), which starts a detached task that reports on
// "update://<opId>/progress" and "update://<opId>/done" and restarts the application after
// a successful install.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::app {

// An UpdateInfo, or null when there is no update.
asio::awaitable<Result<Json>> update_check(AppHandle& app);

// Starts the task and replies null; never fails once the id was read. Only one task runs
// at a time: another one ends at once with the done error "update already running".
asio::awaitable<Result<Json>> update_download_and_install(AppHandle& app, std::string op_id);

}  // namespace ombrel::app
