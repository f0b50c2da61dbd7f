#pragma once

// The commands through which the interface drives host connections. Each changes the
// demand of a host and bumps its generation (tear down and rebuild) or its request (look
// again), then waits without a time limit for the supervisor's settled snapshot of that
// change; a newer generation ends the wait with "ssh.connection_superseded".
// connection_quick_secret is in quick_secrets.hpp.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "base/one_of.hpp"
#include "connections/connection_manager.hpp"

namespace ombrel::connections {

using OwnerArg = OneOf<"terminal", "file">;

// {connections, hostKeys, workspace, monitor}.
Result<Json> connections_initialize(ConnectionManager& manager, Json config);
asio::awaitable<Result<std::string>> connection_ensure(ConnectionManager& manager, HostProfile host,
                                                       SessionOwner owner);
asio::awaitable<Result<void>> connection_disconnect(ConnectionManager& manager,
                                                    std::string host_id);
asio::awaitable<Result<ReconnectResult>> connection_reconnect(ConnectionManager& manager,
                                                              std::string host_id,
                                                              HostProfile host);
Result<Json> connection_resources(ConnectionManager& manager, const std::string& host_id);

// The command table's handlers, on the process-wide manager.
asio::awaitable<Result<Json>> connections_initialize_command(Json config);
asio::awaitable<Result<std::string>> connection_ensure_command(HostProfile host, OwnerArg owner);
asio::awaitable<Result<std::string>> connection_session_command(std::string host_id,
                                                                OwnerArg owner);
asio::awaitable<Result<void>> connection_disconnect_command(std::string host_id);
asio::awaitable<Result<Json>> connection_reconnect_command(std::string host_id, HostProfile host);
Result<Json> connection_resources_command(std::string host_id);

}  // namespace ombrel::connections
