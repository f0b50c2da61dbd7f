#pragma once

// The one task per host that turns its demand into live sessions: it owns the host's
// runtime, runs one reconcile pass or teardown at a time, tears everything down when the
// generation moves, decides when to try again and publishes every outcome.
//
// Retries: a dropped session, a request bump or a generation bump start the next attempt at
// once; after a failing attempt the wait is retry_delay (3, 6, 12, 24, then 30 s); a
// permanent failure waits for a wake. A healthy host is looked at every `recheck`.

#include <memory>

#include <asio/awaitable.hpp>

#include "base/app_handle.hpp"
#include "connections/connection_manager.hpp"
#include "connections/connection_runtime.hpp"

namespace ombrel::connections {

// Runs until the host's quick-host-removed flag is found set or the manager stops.
asio::awaitable<void> run_connection_supervisor(ConnectionManager& manager,
                                                std::shared_ptr<HostEntry> entry, AppHandle& app);

// The pane exit sweep: panes whose shell channel has recorded an exit code of 0 or more
// become "exited" with it.
void sweep_pane_exits(ConnectionRuntime& runtime);

}  // namespace ombrel::connections
