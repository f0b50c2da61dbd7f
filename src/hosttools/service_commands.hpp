#pragma once

// list_services and service_action: each detects the init system first, then works through
// systemctl or through `service` and the /etc/init.d scripts.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "base/one_of.hpp"
#include "hosttools/remote_runner.hpp"

namespace ombrel::hosttools {

using ServiceAction = OneOf<"start", "stop", "restart">;

// [entries, probe].
asio::awaitable<Expected<Json, AppError>> list_services_with(const RemoteRun& run);
asio::awaitable<Expected<Json, AppError>> service_action_with(const RemoteRun& run,
                                                              std::string name,
                                                              ServiceAction action);

// The commands.
asio::awaitable<Expected<Json, AppError>> list_services(std::string session_id);
asio::awaitable<Expected<Json, AppError>> service_action(std::string session_id, std::string name,
                                                         ServiceAction action);

}  // namespace ombrel::hosttools
