// The session actor's bridges: channels joined to local sockets on the actor's own thread.
// A jump hop's tunnel and a forwarded agent connection are both such a bridge, so the bytes
// of a chain never leave the threads of the sessions that carry them.

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "ssh/actor/actor_core.hpp"
#include "ssh/agent/agent_client.hpp"
#include "ssh/ssh_session.hpp"

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;

// Pieces no larger than this go to a channel, and only while libssh holds no unsent output:
// libssh writes its whole output buffer with one blocking send().
constexpr std::size_t kBridgeChunk = 32 * 1024;
// Reads and writes per bridge and turn, so that one busy bridge cannot starve the rest.
constexpr int kBridgeRounds = 16;
// A jump tunnel's socket buffers: room for a burst of SSH packets either way.
constexpr int kTunnelBuffer = 1 << 20;

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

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

ActorCore::Bridge& ActorCore::add_bridge(ssh_channel handle, UniqueFd fd) {
  auto bridge = std::make_unique<Bridge>();
  bridge->id = next_channel_id_++;
  bridge->handle = handle;
  bridge->fd = std::move(fd);
  bridge->callbacks.userdata = bridge.get();
  bridge->callbacks.channel_eof_function = &ActorCore::on_bridge_eof;
  bridge->callbacks.channel_close_function = &ActorCore::on_bridge_close;
  ssh_callbacks_init(&bridge->callbacks);
  ssh_set_channel_callbacks(handle, &bridge->callbacks);
  Bridge& added = *bridge;
  bridges_.emplace(added.id, std::move(bridge));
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
  Bridge& bridge = add_bridge(handle, std::move(ends->first));
  bridge.far_end = std::move(ends->second);
  bridge.opening = std::move(done);
  bridge.open_host = std::move(host);
  bridge.open_port = port;
  bridge.open_deadline = deadline;
  // The loop's pass over the bridges, right after this command, sends the open.
}

bool ActorCore::advance_tunnel_open(Bridge& bridge) {
  const int rc = ssh_channel_open_forward(bridge.handle, bridge.open_host.c_str(), bridge.open_port,
                                          "127.0.0.1", 0);
  if (rc == SSH_AGAIN) {
    if (Clock::now() < bridge.open_deadline) return true;
    bridge.opening->complete(unexpected(std::string(kTunnelOpenTimedOut)));
    bridge.opening.reset();
    return false;
  }
  if (rc != SSH_OK) {
    // Read the reason at once: the session keeps only the latest error.
    bridge.opening->complete(unexpected(session_error()));
    bridge.opening.reset();
    return false;
  }
  bridge.opened = true;
  bridge.opening->complete(std::move(bridge.far_end));
  bridge.opening.reset();
  return true;
}

void ActorCore::pump_bridges() {
  for (auto it = bridges_.begin(); it != bridges_.end();) {
    if (pump_bridge(*it->second)) {
      ++it;
      continue;
    }
    release_bridge(*it->second);
    it = bridges_.erase(it);
  }
}

bool ActorCore::pump_bridge(Bridge& bridge) {
  if (bridge.handle == nullptr) return false;
  if (bridge.opening) {
    if (!advance_tunnel_open(bridge)) return false;
    if (bridge.opening) return true;  // not answered yet
  }
  // Every shell channel that held agent forwarding when this agent connection came in has
  // ended since: the connection goes with them.
  if (bridge.agent_watch && bridge.agent_watch->read().epoch != bridge.agent_epoch) return false;

  bridge_channel_to_fd(bridge);
  bridge_fd_to_channel(bridge);
  if (bridge.failed) return false;

  // Done when both directions have ended: the server's end of stream passed on to the socket
  // (after everything before it), and the socket's passed on to the server, or the server
  // closed the channel and takes nothing more.
  if (bridge.fd_shut && (bridge.eof_sent || bridge.remote_closed)) return false;

  short events = 0;
  const bool write_pending = (ssh_get_status(session_) & SSH_WRITE_PENDING) != 0;
  if (!bridge.fd_eof && !bridge.remote_closed && bridge.to_channel.empty() && !write_pending &&
      ssh_channel_window_size(bridge.handle) > 0) {
    events |= POLLIN;
  }
  if (bridge.to_fd_done < bridge.to_fd.size()) events |= POLLOUT;
  watch_bridge_fd(bridge, events);
  return true;
}

void ActorCore::bridge_channel_to_fd(Bridge& bridge) {
  for (int round = 0; round < kBridgeRounds; ++round) {
    if (bridge.to_fd_done < bridge.to_fd.size()) {
      const ssize_t sent =
          ::send(bridge.fd.get(), bridge.to_fd.data() + bridge.to_fd_done,
                 bridge.to_fd.size() - bridge.to_fd_done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (!would_block(errno)) bridge.failed = true;
        return;  // full: the poll wakes us when it takes more
      }
      bridge.to_fd_done += static_cast<std::size_t>(sent);
      if (bridge.to_fd_done < bridge.to_fd.size()) return;
    }
    bridge.to_fd.clear();
    bridge.to_fd_done = 0;
    // Reading is what re-opens the channel's window, so the server sends only as fast as
    // the socket takes it.
    const int n = ssh_channel_read_nonblocking(bridge.handle, read_buffer_.data(),
                                               static_cast<std::uint32_t>(read_buffer_.size()), 0);
    if (n == SSH_EOF) {
      bridge.remote_eof = true;
      break;
    }
    if (n < 0) {
      bridge.failed = true;
      return;
    }
    if (n == 0) break;
    bridge.to_fd.assign(read_buffer_.data(), static_cast<std::size_t>(n));
    if (round == kBridgeRounds - 1) woken_ = true;  // more may be buffered: come back at once
  }
  if (bridge.to_fd_done < bridge.to_fd.size() || bridge.fd_shut || !bridge.remote_eof) return;
  if (ssh_channel_poll(bridge.handle, 0) > 0) return;
  ::shutdown(bridge.fd.get(), SHUT_WR);
  bridge.fd_shut = true;
}

void ActorCore::bridge_fd_to_channel(Bridge& bridge) {
  if (bridge.remote_closed) return;
  std::vector<char>& chunk = read_buffer_;
  for (int round = 0; round < kBridgeRounds; ++round) {
    if ((ssh_get_status(session_) & SSH_WRITE_PENDING) != 0) return;
    const std::size_t window = ssh_channel_window_size(bridge.handle);
    if (bridge.to_channel_done < bridge.to_channel.size()) {
      const std::size_t n =
          std::min({bridge.to_channel.size() - bridge.to_channel_done, window, kBridgeChunk});
      if (n == 0) return;  // the server's window is shut; its adjust wakes the poll
      const int written =
          ssh_channel_write(bridge.handle, bridge.to_channel.data() + bridge.to_channel_done,
                            static_cast<std::uint32_t>(n));
      if (written < 0) {
        bridge.failed = true;
        return;
      }
      bridge.to_channel_done += static_cast<std::size_t>(written);
      continue;
    }
    bridge.to_channel.clear();
    bridge.to_channel_done = 0;
    if (bridge.fd_eof || window == 0) break;
    const ssize_t n =
        ::recv(bridge.fd.get(), chunk.data(), std::min(window, kBridgeChunk), MSG_DONTWAIT);
    if (n == 0) {
      bridge.fd_eof = true;
      break;
    }
    if (n < 0) {
      if (!would_block(errno)) bridge.failed = true;
      return;
    }
    bridge.to_channel.assign(chunk.data(), static_cast<std::size_t>(n));
  }
  if (bridge.fd_eof && bridge.to_channel.empty() && !bridge.eof_sent) {
    if (ssh_channel_send_eof(bridge.handle) == SSH_ERROR) bridge.failed = true;
    bridge.eof_sent = true;
  }
}

bool ActorCore::tunnels_drained() const {
  for (const auto& [id, bridge] : bridges_) {
    if (bridge->agent_watch || !bridge->opened || bridge->failed || bridge->remote_closed) continue;
    if (!bridge->fd_eof || !bridge->to_channel.empty()) return false;
    // The far end has read it all and hung up: closing sooner could make the server in
    // between reset that connection with the disconnect still unread.
    if (!bridge->remote_eof) return false;
    if ((ssh_get_status(session_) & SSH_WRITE_PENDING) != 0) return false;
  }
  return true;
}

void ActorCore::watch_bridge_fd(Bridge& bridge, short events) {
  if (events == bridge.watched) return;
  // libssh has no call to change the events of an fd in an event: take it out and put it back.
  if (bridge.watched != 0) ssh_event_remove_fd(event_, bridge.fd.get());
  bridge.watched = 0;
  if (events != 0 &&
      ssh_event_add_fd(event_, bridge.fd.get(), events, &ActorCore::on_bridge_fd, this) == SSH_OK) {
    bridge.watched = events;
  }
}

void ActorCore::release_bridge(Bridge& bridge) {
  if (bridge.watched != 0 && event_ != nullptr) ssh_event_remove_fd(event_, bridge.fd.get());
  bridge.watched = 0;
  if (bridge.handle != nullptr) {
    ssh_remove_channel_callbacks(bridge.handle, &bridge.callbacks);
    // A channel the server never confirmed has nothing to close on its side.
    if (bridge.opened && !ended_) ssh_channel_close(bridge.handle);
    ssh_channel_free(bridge.handle);
    bridge.handle = nullptr;
  }
  if (bridge.opening) bridge.opening->complete(unexpected(std::string(kTransportClosed)));
  bridge.opening.reset();
  bridge.fd.reset();
  bridge.far_end.reset();
  bridge.agent_permit.release();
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

  Bridge& bridge = add_bridge(handle, std::move(agent));
  bridge.opened = true;  // libssh confirms the open when we return the channel
  bridge.agent_watch = watch;
  bridge.agent_epoch = state.epoch;
  bridge.agent_permit = std::move(*permit);
  if (observed_watch_.lock() != watch) {
    observed_watch_ = watch;
    std::weak_ptr<Wakeup> wake = wake_;
    watch->observe([wake] {
      if (auto alive = wake.lock()) alive->signal();
    });
  }
  woken_ = true;
  return handle;
}

// ---------------------------------------------------------------- callbacks

int ActorCore::on_bridge_fd(socket_t, int, void* self) {
  static_cast<ActorCore*>(self)->woken_ = true;
  return 0;  // -1 would leave the fd out of every later poll
}

void ActorCore::on_bridge_eof(ssh_session, ssh_channel, void* self) {
  static_cast<Bridge*>(self)->remote_eof = true;
}

void ActorCore::on_bridge_close(ssh_session, ssh_channel, void* self) {
  auto* bridge = static_cast<Bridge*>(self);
  bridge->remote_eof = true;
  bridge->remote_closed = true;
}

}  // namespace ombrel::ssh
