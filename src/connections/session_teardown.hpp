#pragma once

// Ending a host's sessions and clearing every trace of them from its runtime. Each step that
// waits on something outside (the transfer engine's hook, the session's disconnect) is
// bounded, so a stalled peer cannot stall the host's supervisor and every command that
// waits on it.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_handle.hpp"
#include "connections/connection_hooks.hpp"
#include "connections/connection_limits.hpp"
#include "connections/connection_runtime.hpp"

namespace ombrel::connections {

struct TeardownContext {
  AppHandle& app;
  const ConnectionHooks& hooks;
  const ConnectionLimits& limits;
};

asio::awaitable<void> teardown_session(TeardownContext context, ConnectionRuntime& runtime,
                                       std::string session_id);
asio::awaitable<void> teardown_host_sessions(TeardownContext context, ConnectionRuntime& runtime);

}  // namespace ombrel::connections
