#pragma once

// The first hop of a connection: straight to the SSH server, or through the proxy chosen
// for it. The result is a session whose handshake and host-key check are done, not yet
// authenticated.

#include <memory>
#include <optional>
#include <stop_token>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "ssh/actor/session_actor.hpp"
#include "ssh/proxy/proxy_client.hpp"
#include "ssh/proxy/proxy_spec.hpp"

namespace ombrel::ssh {

struct FirstHopRequest {
  ConnectTarget target;
  std::optional<ProxySpec> proxy;
  std::shared_ptr<HostKeyVerifier> verifier;
  SessionTimings timings;
  ProxyLimits proxy_limits;
  std::stop_token cancel;
};

// Without a proxy: SessionActor::connect. With one: the tunnel ("ssh connect <host>:<port>
// via <label> failed: ..."), then the handshake over it ("ssh handshake ... via <label> ...").
asio::awaitable<Result<std::unique_ptr<SessionActor>>> connect_first_hop(FirstHopRequest request);

}  // namespace ombrel::ssh
