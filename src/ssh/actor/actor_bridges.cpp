// The session actor's bridges: channels joined to local sockets on the actor's own thread.
// A jump hop's tunnel and a forwarded agent connection are both such a bridge, so the bytes
// of a chain never leave the threads of the sessions that carry them.

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "ssh/actor/actor_core.hpp"
#include "ssh/agent/agent_client.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;

// A jump tunnel's socket buffers: room for a burst of SSH packets either way.
constexpr int kTunnelBuffer = 1 << 20;

std::string system_text(int error) { return std::strerror(error); }

// Ours non-blocking (served by the actor's poll), the far end blocking, as libssh wants it.
Result<std::pair<UniqueFd, UniqueFd>> tunnel_pair() {
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return unexpected("socketpair failed: " + system_text(errno));
  }
  UniqueFd ours(ends[0]);
  UniqueFd far(ends[1]);
  for (int fd : ends) {
    const int size = kTunnelBuffer;
    static_cast<void>(::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size));
    static_cast<void>(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size));
  }
  const int flags = ::fcntl(ours.get(), F_GETFL);
  if (flags < 0 || ::fcntl(ours.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return unexpected("socketpair failed: " + system_text(errno));
  }
  return std::make_pair(std::move(ours), std::move(far));
}

// The local agent, reached without waiting: this runs inside libssh's processing of the
// server's open, where the session's thread must not stall. An agent that cannot take the
// connection at once counts as unreachable.
UniqueFd connect_agent_now() {
  auto path = agent_socket_path();
  if (!path) return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path->size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path->data(), path->size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

}  // namespace

ActorBridge& ActorCore::add_bridge(ssh_channel handle, UniqueFd fd) {
  const std::uint64_t id = next_channel_id_++;
  auto bridge =
      std::make_unique<ActorBridge>(id, handle, std::move(fd), bridge_sockets_.get(), *work_);
  ActorBridge& added = *bridge;
  bridges_.emplace(id, std::move(bridge));
  return added;
}

void ActorCore::open_tunnel(std::string host, std::uint16_t port, Clock::time_point deadline,
                            CompletionPtr<Result<UniqueFd>> done) {
  auto ends = tunnel_pair();
  if (!ends) {
    done->complete(unexpected(std::move(ends).error()));
    return;
  }
  ssh_channel handle = ssh_channel_new(session_);
  if (handle == nullptr) {
    done->complete(unexpected(session_error()));
    return;
  }
  ActorBridge& bridge = add_bridge(handle, std::move(ends->first));
  // The turn's step, right after this command, sends the open.
  bridge.start_tunnel_open(std::move(host), port, deadline, std::move(ends->second),
                           std::move(done));
}

bool ActorCore::tunnels_drained() {
  const SessionIo session_io = io();
  for (const auto& [id, bridge] : bridges_) {
    if (!bridge->drained(session_io)) return false;
  }
  return true;
}

int ActorCore::on_bridge_sockets(socket_t, int, void* self) {
  auto* core = static_cast<ActorCore*>(self);
  std::array<epoll_event, 64> ready{};
  const int n =
      ::epoll_wait(core->bridge_sockets_.get(), ready.data(), static_cast<int>(ready.size()), 0);
  // More than fit stay ready (level-triggered) and come with the next poll.
  for (int i = 0; i < n; ++i) core->work_->mark(ready[static_cast<std::size_t>(i)].data.u64);
  return 0;  // -1 would leave the set out of every later poll
}

// ---------------------------------------------------------------- agent channels

ssh_channel ActorCore::on_agent_channel_open(ssh_session, void* self) {
  return static_cast<ActorCore*>(self)->admit_agent_channel();
}

// The server asks for the local agent on behalf of a program on the remote host. libssh
// answers a refusal (a null channel) always as "administratively prohibited".
ssh_channel ActorCore::admit_agent_channel() {
  std::shared_ptr<SshSession> session = slot_->get();
  if (!session || session->closed.load() || !session->agent_watch) return nullptr;
  const std::shared_ptr<AgentForwardWatch>& watch = session->agent_watch;
  const AgentForwardState state = watch->read();
  if (state.active_leases == 0) return nullptr;  // no shell channel asked for the agent
  std::optional<Permit> permit = agent_permits_->try_acquire();
  if (!permit) return nullptr;
  UniqueFd agent = connect_agent_now();
  if (!agent) return nullptr;
  ssh_channel handle = ssh_channel_new(session_);
  if (handle == nullptr) return nullptr;

  add_bridge(handle, std::move(agent)).adopt_agent(watch, state.epoch, std::move(*permit));
  if (observed_watch_.lock() != watch) {
    observed_watch_ = watch;
    std::weak_ptr<Wakeup> wake = wake_;
    watch->observe([wake] {
      if (auto alive = wake.lock()) alive->signal();
    });
  }
  return handle;
}

}  // namespace ombrel::ssh
