#pragma once

// list_cron_jobs and save_user_crontab: one listing script for every crontab the user can
// read, and the user's own crontab replaced through `crontab -` from Base64 text.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "hosttools/remote_runner.hpp"

namespace ombrel::hosttools {

asio::awaitable<Expected<Json, AppError>> list_cron_jobs_with(const RemoteRun& run);
asio::awaitable<Expected<void, AppError>> save_user_crontab_with(const RemoteRun& run,
                                                                 std::string content);

// The command line that installs `content` (a final line break added when it lacks one).
std::string crontab_install_command(std::string content);

// The commands.
asio::awaitable<Expected<Json, AppError>> list_cron_jobs(std::string session_id);
asio::awaitable<Expected<void, AppError>> save_user_crontab(std::string session_id,
                                                            std::string content);

}  // namespace ombrel::hosttools
