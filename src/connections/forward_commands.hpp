#pragma once

// The interface's forward commands: a forward is wanted through its host's demand, keyed by
// its spec's JSON text, and answered from the settled snapshot that serves the request.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "connections/connection_manager.hpp"
#include "connections/host_profile.hpp"
#include "connections/published_state.hpp"

namespace ombrel::connections {

// The running forward's ForwardInfo; else this forward's "tunnel" failure in the settled
// pass, else "ssh.connect_failed_or_timeout". A forward whose own start failed is no longer
// wanted afterwards. Turns the host's terminal on when it is off.
asio::awaitable<Result<Json>> connection_forward_start(ConnectionManager& manager,
                                                       std::string host_id, ForwardSpec spec,
                                                       std::optional<std::string> rule_id,
                                                       std::optional<HostProfile> host);
// Drops the forward whose recorded ids hold `forward_id` (an unknown id is not an error) and
// waits for the host to settle.
asio::awaitable<Result<void>> connection_forward_stop(ConnectionManager& manager,
                                                      std::string host_id, std::string forward_id);

// The command table's handlers, on the process-wide manager.
asio::awaitable<Result<Json>> connection_forward_start_command(std::string host_id,
                                                               ForwardSpec spec,
                                                               std::optional<std::string> rule_id,
                                                               std::optional<HostProfile> host);
asio::awaitable<Result<void>> connection_forward_stop_command(std::string host_id,
                                                              std::string forward_id);

}  // namespace ombrel::connections
