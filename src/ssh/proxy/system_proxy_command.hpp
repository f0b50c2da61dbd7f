#pragma once

#include "app/system_proxy_source.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::ssh {

// system_proxy_snapshot: the system proxy settings now, as JSON.
Result<Json> system_proxy_snapshot(app::SystemProxySource& source);

}  // namespace ombrel::ssh
