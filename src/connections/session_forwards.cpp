/*
 * Adapts the SSH layer's forward functions and registry to the connection manager's ForwardControl
 * hook. Outgoing specs become ssh::ForwardRequest values carrying the caller's preferred port.
 * Registry entries coming back become published ForwardInfo records, and the two ForwardKind enums
 * are mapped one to one in both directions.
 */
#include "connections/session_forwards.hpp"

#include "ssh/forwards/forward_registry.hpp"
#include "ssh/forwards/forward_start.hpp"

namespace ombrel::connections {
namespace {

ssh::ForwardKind ssh_kind(ForwardKind kind) {
  switch (kind) {
    case ForwardKind::kLocal:
      return ssh::ForwardKind::kLocal;
    case ForwardKind::kRemote:
      return ssh::ForwardKind::kRemote;
    case ForwardKind::kDynamic:
      return ssh::ForwardKind::kDynamic;
  }
  // Fallback after the exhaustive switch, for a value outside the enumerators.
  return ssh::ForwardKind::kLocal;
}

ForwardKind published_kind(ssh::ForwardKind kind) {
  switch (kind) {
    case ssh::ForwardKind::kLocal:
      return ForwardKind::kLocal;
    case ssh::ForwardKind::kRemote:
      return ForwardKind::kRemote;
    case ssh::ForwardKind::kDynamic:
      return ForwardKind::kDynamic;
  }
  return ForwardKind::kLocal;
}

ForwardInfo info_of(const ssh::ForwardEntry& entry) {
  const ssh::ForwardRequest& request = entry.request;
  // The target port becomes decimal text, which forward_matches compares against; active is read
  // from the entry's ended flag at the moment of listing.
  return ForwardInfo{entry.id,
                     entry.session_id,
                     published_kind(request.kind),
                     request.bind_host,
                     request.bind_port,
                     request.target_host,
                     std::to_string(request.target_port),
                     entry.actual_port,
                     !entry.ended->load()};
}

class SessionForwardControl final : public ForwardControl {
 public:
  asio::awaitable<Result<std::string>> start_port_forward(AppHandle&, std::string session_id,
                                                          ForwardSpec spec,
                                                          std::uint16_t preferred_port) override {
    ssh::ForwardRequest request{ssh_kind(spec.kind), std::move(spec.bindHost),
                                spec.bindPort,       std::move(spec.targetHost),
                                spec.targetPort,     preferred_port};
    co_return co_await ssh::start_port_forward(std::move(session_id), std::move(request));
  }

  asio::awaitable<void> stop_port_forward(AppHandle&, std::string session_id,
                                          std::string forward_id) override {
    // The stop result is discarded, so the caller learns nothing about whether the stop succeeded.
    static_cast<void>(
        co_await ssh::stop_port_forward(std::move(session_id), std::move(forward_id)));
  }

  std::vector<ForwardInfo> list_port_forwards(const std::string& session_id) override {
    std::vector<ForwardInfo> infos;
    // Each registry entry for the session is dereferenced and converted; the returned vector is a
    // snapshot, not a live view.
    for (const auto& entry : ssh::forward_registry().list(session_id)) {
      infos.push_back(info_of(*entry));
    }
    return infos;
  }
};

}  // namespace

// Returns a new instance on each call; the class holds no state.
std::shared_ptr<ForwardControl> session_forward_control() {
  return std::make_shared<SessionForwardControl>();
}

}  // namespace ombrel::connections
