#pragma once

// Which proxy carries the first hop to a host: the host's proxy rule, else the global proxy
// mode; "system" takes the desktop's proxy, "profile" a saved proxy profile.

#include <functional>
#include <optional>
#include <string>

#include "app/system_proxy_snapshot.hpp"
#include "base/app_error.hpp"
#include "base/json.hpp"
#include "connections/host_auth.hpp"
#include "ssh/proxy/proxy_spec.hpp"

namespace ombrel::connections {

struct ProxySources {
  // The desktop's proxy settings now (app::SystemProxySource::read); unset: none.
  std::function<app::SystemProxySnapshot()> system;
  SecretSources secrets;  // for a profile's passwordId
};

// None when the mode is "off" (or unknown), when the chosen proxy is missing or does not
// read as a proxy. A profile's password is the vault secret named by its `passwordId`
// (settings documents keep no passwords); a `password` text of an older document is used
// only when the vault has no such secret. A failing vault fails the selection rather than
// connecting around the proxy.
Result<std::optional<ssh::ProxySpec>> select_proxy(const std::string& target_id, const Json& config,
                                                   const ProxySources& sources = {});

}  // namespace ombrel::connections
