#pragma once

// Commands of host-key trust: the known_hosts list and its edits, and the user's answer
// to a host-key prompt.

#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"

namespace ombrel::connections {

Expected<Json, AppError> known_hosts_list(AppHandle& app);
Expected<void, AppError> known_hosts_remove(AppHandle& app, std::string entry_id);
Expected<void, AppError> known_hosts_clear(AppHandle& app);
Expected<void, AppError> ssh_host_key_decide(std::string progress_key, bool accepted);

}  // namespace ombrel::connections
