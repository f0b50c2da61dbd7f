#pragma once

// The forward commands of the SSH layer: the listing of running forwards and the change
// event the interface asks for.

#include <optional>
#include <string>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/json.hpp"
#include "ssh/forwards/forward_entry.hpp"

namespace ombrel::ssh {

// The ForwardInfo form: id, sessionId, kind, bindHost, bindPort, targetHost, targetPort (as
// decimal text), actualPort, active (its listener has not ended).
Json forward_info_json(const ForwardEntry& entry);

// ssh_port_forward_list: every running forward, or those of one session.
Result<Json> ssh_port_forward_list(std::optional<std::string> session_id);

// forward_emit_change: "forward://changed" with {hostId, sessionId}.
Result<void> forward_emit_change(AppHandle& app, std::string session_id, std::string host_id);

}  // namespace ombrel::ssh
