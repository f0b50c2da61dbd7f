#pragma once

// One reconcile pass of a host: dead and idle sessions out, transports in, panes in and out,
// forwards in and out, in that order, and the host's complete snapshot as the outcome. It
// never retries; each failure becomes a Failure of the result and the supervisor decides
// when to look again. A requested stop ends it at the step it waits in.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "connections/connection_manager.hpp"
#include "connections/connection_runtime.hpp"

namespace ombrel::connections {

struct AttemptContext {
  ConnectionManager& manager;
  AppHandle& app;
  std::shared_ptr<HostEntry> entry;
  const ConnectionHooks& hooks;
  const ConnectionLimits& limits;
  std::stop_token stop;
};

asio::awaitable<ConnectionSnapshot> run_connection_attempt(AttemptContext context,
                                                           const HostDemand& demand,
                                                           ConnectionRuntime& runtime);

// The connect of one transport with the steps around the chain: the pre-connect script, the
// session's registration in the runtime and the post-connect script. An extra pool session
// runs neither script and takes no transport slot. The new session's id.
asio::awaitable<Result<std::string>> connect_ssh_host(AttemptContext context,
                                                      const HostDemand& demand,
                                                      ConnectionRuntime& runtime,
                                                      SessionOwner owner, bool extra_pool_session);

// "managed-<hostId>-<owner>-<generation>-<uuid>": names the attempt's progress events and
// host-key prompts.
std::string managed_request_key(const std::string& host_id, SessionOwner owner,
                                std::uint64_t generation);

}  // namespace ombrel::connections
