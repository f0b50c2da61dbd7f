#pragma once

// A running port forward as the SSH layer keeps it: what was asked for, the port really
// bound, and the shared values its tasks read (the stop, and whether its listener ended).

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace ombrel::ssh {

enum class ForwardKind { kLocal, kRemote, kDynamic };
std::string_view forward_kind_name(ForwardKind kind);

struct ForwardRequest {
  ForwardKind kind = ForwardKind::kLocal;
  std::string bind_host;
  std::uint16_t bind_port = 0;  // 0: any
  std::string target_host;
  std::uint16_t target_port = 0;
  // With bind port 0: the port to take instead of any, the one the forward had before its
  // session was lost. The forward still shows port 0, as asked, so that it stays the same
  // forward for whoever started it.
  std::uint16_t preferred_port = 0;
};

struct ForwardEntry {
  std::string id;
  std::string session_id;
  ForwardRequest request;  // the bind host as asked, not normalised
  std::uint16_t actual_port = 0;
  // Requested once, when the forward stops: its listener ends and each of its connections
  // at its next step.
  std::stop_source stop;
  // Set by a local or dynamic forward's listener as it ends; a remote forward has none.
  std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

// What a server-opened forwarded-tcpip channel is joined to.
struct ForwardRoute {
  std::string target_host;
  std::uint16_t target_port = 0;
  std::stop_token stop;
};

// The key form of bind hosts in a session's routes: trimmed, ASCII lower case, and the
// loopback and any-address spellings folded into "127.0.0.1" and "::1".
std::string normalize_forward_host(std::string_view host);

}  // namespace ombrel::ssh
