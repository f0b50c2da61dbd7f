#pragma once

// Step 8 of a reconcile pass: each wanted terminal pane keeps its shell channel, is found
// exited, or gets a channel on the first pooled session with room, on a new pooled session
// when none has room, or fails. The first failure of a pass (other than a server that is
// out of room, which lowers the limit and retries) fails every later pane of the pass too,
// so a broken host costs one error and one back-off rather than one per pane.

#include <vector>

#include <asio/awaitable.hpp>

#include "connections/connection_runner.hpp"
#include "connections/connection_runtime.hpp"
#include "connections/published_state.hpp"

namespace ombrel::connections {

// The panes' states in the demand's order; failures and terminalRestored go into `result`.
// `terminal` is the terminal transport as the pass left it.
asio::awaitable<std::vector<PaneState>> reconcile_panes(AttemptContext context,
                                                        const HostDemand& demand,
                                                        ConnectionRuntime& runtime,
                                                        const SessionState& terminal,
                                                        ReconnectResult& result);

// A pooled session's room for shell channels: its limit, except that the primary session
// keeps two channels free for exec and file work (at least one shell channel still fits).
std::uint64_t effective_channel_limit(std::uint64_t channel_limit, bool primary);

// After a server refused a channel while `in_use` were open: the learned limit and every
// pooled session's limit drop to what the server took (at least 1).
void learn_channel_capacity(ConnectionRuntime& runtime, std::uint64_t channels_per_connection,
                            std::uint64_t in_use);

}  // namespace ombrel::connections
