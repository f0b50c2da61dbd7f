#pragma once

// A single-hop session: the direct first hop, the host-key decision, authentication with
// the one configured method, and registration. The connect chain of jump hosts and proxies
// builds on the same steps.

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "ssh/actor/session_actor.hpp"
#include "ssh/actor/session_timings.hpp"
#include "ssh/auth_method.hpp"
#include "ssh/host_key_verifier.hpp"

namespace ombrel::ssh {

struct DirectConnectRequest {
  ConnectTarget target;
  AuthMethod auth;
  std::shared_ptr<HostKeyVerifier> verifier;
  SessionTimings timings;
  std::stop_token cancel;
};

// The hop label of authentication errors: "jump hop 1/" and the hop count for the first hop.
std::string first_hop_label(unsigned hop_count);

// The new session's id, or the failure text (host-key texts carry their codes).
asio::awaitable<Result<std::string>> connect_direct(AppHandle& app, DirectConnectRequest request);

}  // namespace ombrel::ssh
