#pragma once

// The interface's SSH terminal panes. It owns the workspace and sends the whole set of SSH
// panes after every change (connection_panes); the core keeps a mirror of the workspace for
// a reloaded page and turns the panes into each host's wanted panes, which the host's
// supervisor opens and closes. Only the single-pane commands wait for the outcome.

#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "connections/connection_manager.hpp"
#include "connections/host_profile.hpp"

namespace ombrel::connections {

// Never waits. The workspace mirror is replaced first, even when the panes are refused
// ("ssh.host_config_missing" for a pane whose host has no entry and no listed profile:
// then no host's panes change).
Result<void> connection_panes(ConnectionManager& manager, std::vector<PaneSpec> panes,
                              const std::vector<HostProfile>& hosts, std::optional<Json> workspace);
// The host's settled snapshot once the pane is served; the pane's own error when its
// channel failed; "ssh.connection_superseded" when the pane is not (or no longer) wanted.
asio::awaitable<Result<Json>> connection_pane(ConnectionManager& manager, std::string pane_id,
                                              std::string host_id);
// Drops the pane (of the first host that wants it) and waits for its host to settle; an
// unknown pane is not an error.
asio::awaitable<Result<void>> close_pane_channel(ConnectionManager& manager, std::string pane_id);
// The same for the pane whose published state carries the channel.
asio::awaitable<Result<void>> connection_close_channel(ConnectionManager& manager,
                                                       std::string channel_id);

// The command table's handlers, on the process-wide manager.
Result<void> connection_panes_command(std::vector<PaneSpec> panes, std::vector<HostProfile> hosts,
                                      std::optional<Json> workspace);
asio::awaitable<Result<Json>> connection_pane_command(std::string pane_id, std::string host_id);
asio::awaitable<Result<void>> connection_close_pane_command(std::string pane_id);
asio::awaitable<Result<void>> connection_close_channel_command(std::string channel_id);

}  // namespace ombrel::connections
