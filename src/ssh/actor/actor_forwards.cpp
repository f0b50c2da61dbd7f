// The session actor's side of port forwards: the direct-tcpip channels of local and dynamic
// forwards, the tcpip-forward requests of remote ones, and the forwarded-tcpip channels the
// server opens for them.

#include <libssh/server.h>

#include "ssh/actor/actor_core.hpp"
#include "ssh/forwards/forwarded_tcpip.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;

int send_global_request(ssh_session session, const GlobalRequest& request) {
  if (request.kind == GlobalRequest::Kind::kListen) {
    // The bound port is never asked for: the caller always names one (libssh parses it from
    // whatever packet came last).
    return ssh_channel_listen_forward(session, request.address.c_str(), request.port, nullptr);
  }
  return ssh_channel_cancel_forward(session, request.address.c_str(), request.port);
}

}  // namespace

void ActorCore::open_forward(std::string host, std::uint16_t port, UniqueFd socket,
                             Clock::time_point deadline, std::stop_token stop, std::string greeting,
                             CompletionPtr<Result<void>> done) {
  ssh_channel handle = ssh_channel_new(session_);
  if (handle == nullptr) {
    done->complete(unexpected(session_error()));
    return;
  }
  add_bridge(handle, std::move(socket))
      .start_forward_open(std::move(host), port, deadline, std::move(stop), std::move(greeting),
                          std::move(done));
}

void ActorCore::attach_forwarded(std::uint64_t bridge_id, UniqueFd socket) {
  auto found = bridges_.find(bridge_id);
  if (found == bridges_.end()) return;  // the server closed it meanwhile; `socket` closes
  if (!socket) {
    found->second->release(ended_);
    bridges_.erase(found);
    return;
  }
  found->second->attach_socket(std::move(socket));
}

void ActorCore::global_request(GlobalRequest request, CompletionPtr<Result<void>> done) {
  global_requests_.push_back(PendingGlobalRequest{std::move(request), std::move(done)});
}

void ActorCore::step_global_requests() {
  while (!global_requests_.empty()) {
    PendingGlobalRequest& pending = global_requests_.front();
    const bool first = !pending.sent;
    if (first) pending.out_before = raw_counter_.out_packets;
    int rc = send_global_request(session_, pending.request);
    const bool went_out = raw_counter_.out_packets > pending.out_before;
    pending.sent = pending.sent || went_out;
    if (rc != SSH_AGAIN && first && !went_out) {
      // The call only collected the outcome of an earlier request (a keepalive's, or one
      // given up on): this one has not been sent yet.
      rc = send_global_request(session_, pending.request);
      pending.sent = pending.sent || raw_counter_.out_packets > pending.out_before;
    }
    if (rc == SSH_AGAIN) {
      if (Clock::now() < pending.request.deadline) return;
      pending.done->complete(unexpected(std::string(kGlobalRequestTimedOut)));
    } else if (rc == SSH_OK) {
      pending.done->complete({});
    } else {
      pending.done->complete(unexpected(session_error()));
    }
    global_requests_.pop_front();
  }
}

// ---------------------------------------------------------------- forwarded-tcpip

int ActorCore::on_message(ssh_session, ssh_message message, void* self) {
  if (ssh_message_type(message) != SSH_REQUEST_CHANNEL_OPEN ||
      ssh_message_subtype(message) != SSH_CHANNEL_FORWARDED_TCPIP) {
    return 1;  // libssh's default answer: refused
  }
  return static_cast<ActorCore*>(self)->admit_forwarded(message) ? 0 : 1;
}

// Only a channel for a running remote forward of this session is accepted: anything else
// would let the server make this machine connect wherever a route points. libssh refuses
// with "administratively prohibited" whatever the reason; it has no way to send another.
bool ActorCore::admit_forwarded(ssh_message message) {
  std::shared_ptr<SshSession> session = slot_->get();
  if (!session || session->closed.load() || session->app == nullptr) return false;
  const char* address = ssh_message_channel_request_open_destination(message);
  const int port = ssh_message_channel_request_open_destination_port(message);
  if (port < 0 || port > 65535) return false;
  std::optional<ForwardRoute> route = session->remote_routes.route_for_open(
      address != nullptr ? address : "", static_cast<std::uint16_t>(port));
  if (!route) return false;
  ssh_channel handle = ssh_message_channel_request_open_reply_accept(message);
  if (handle == nullptr) return true;  // answered as far as libssh could
  ActorBridge& bridge = add_bridge(handle, UniqueFd());
  bridge.adopt_forwarded(route->stop);
  session->app->runtime().spawn(bridge_forwarded_tcpip(
      session, bridge.id(), std::move(route->target_host), route->target_port));
  return true;
}

}  // namespace ombrel::ssh
