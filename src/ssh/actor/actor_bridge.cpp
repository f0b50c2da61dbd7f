#include "ssh/actor/actor_bridge.hpp"

#include <algorithm>
#include <cerrno>

#include <sys/epoll.h>
#include <sys/socket.h>

#include "ssh/actor/session_actor.hpp"

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;

// Pieces no larger than this go to a channel, and only while libssh holds no unsent output.
constexpr std::size_t kBridgeChunk = 32 * 1024;
// Reads and writes per bridge and step, so that one busy bridge cannot starve the rest.
constexpr int kBridgeRounds = 16;

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

}  // namespace

ActorBridge::ActorBridge(std::uint64_t id, ssh_channel handle, UniqueFd fd, int sockets,
                         ChannelWork& work)
    : id_(id),
      handle_(handle),
      sockets_(sockets),
      work_(work),
      fd_(std::move(fd)),
      read_size_(kBridgeChunk) {
  callbacks_.userdata = this;
  callbacks_.channel_data_function = &ActorBridge::on_data;
  callbacks_.channel_eof_function = &ActorBridge::on_eof;
  callbacks_.channel_close_function = &ActorBridge::on_close;
  ssh_callbacks_init(&callbacks_);
  ssh_set_channel_callbacks(handle_, &callbacks_);
  work_.mark(id_);
}

ActorBridge::~ActorBridge() { release(true); }

void ActorBridge::start_tunnel_open(std::string host, std::uint16_t port,
                                    Clock::time_point deadline, UniqueFd far_end,
                                    CompletionPtr<Result<UniqueFd>> done) {
  open_host_ = std::move(host);
  open_port_ = port;
  open_deadline_ = deadline;
  carries_hop_ = true;
  on_opened_ = [done = std::move(done),
                far_end = std::move(far_end)](const std::string* refusal) mutable {
    if (refusal == nullptr) {
      done->complete(std::move(far_end));
    } else {
      done->complete(unexpected(*refusal));
    }
  };
  work_.mark(id_);
}

void ActorBridge::start_forward_open(std::string host, std::uint16_t port,
                                     Clock::time_point deadline, std::stop_token stop,
                                     std::string greeting, CompletionPtr<Result<void>> done) {
  open_host_ = std::move(host);
  open_port_ = port;
  open_deadline_ = deadline;
  stop_ = std::move(stop);
  read_size_ = kForwardReadSize;
  to_fd_ = std::move(greeting);  // nothing is read from the channel before it has gone
  on_opened_ = [done = std::move(done)](const std::string* refusal) mutable {
    if (refusal == nullptr) {
      done->complete({});
    } else {
      done->complete(unexpected(*refusal));
    }
  };
  work_.mark(id_);
}

void ActorBridge::adopt_forwarded(std::stop_token stop) {
  opened_ = true;  // libssh confirmed the open when the message callback accepted it
  stop_ = std::move(stop);
  read_size_ = kForwardReadSize;
}

void ActorBridge::attach_socket(UniqueFd fd) {
  fd_ = std::move(fd);
  work_.mark(id_);
}

void ActorBridge::adopt_agent(std::shared_ptr<AgentForwardWatch> watch, std::uint64_t epoch,
                              Permit permit) {
  opened_ = true;  // libssh confirms the open when the channel is handed back to it
  agent_watch_ = std::move(watch);
  agent_epoch_ = epoch;
  agent_permit_ = std::move(permit);
  work_.mark(id_);
}

void ActorBridge::abandon_open(std::string_view reason) {
  if (!on_opened_) return;
  auto on_opened = std::move(on_opened_);
  on_opened_ = {};
  const std::string refusal(reason);
  on_opened(&refusal);
}

// ---------------------------------------------------------------- callbacks

// Consumes nothing: the step reads the data when the socket can take it, which is what
// re-opens the window.
int ActorBridge::on_data(ssh_session, ssh_channel, void*, std::uint32_t, int, void* self) {
  auto* bridge = static_cast<ActorBridge*>(self);
  bridge->work_.mark(bridge->id_);
  return 0;
}

void ActorBridge::on_eof(ssh_session, ssh_channel, void* self) {
  auto* bridge = static_cast<ActorBridge*>(self);
  bridge->remote_eof_ = true;
  bridge->work_.mark(bridge->id_);
}

void ActorBridge::on_close(ssh_session, ssh_channel, void* self) {
  auto* bridge = static_cast<ActorBridge*>(self);
  bridge->remote_eof_ = true;
  bridge->remote_closed_ = true;
  bridge->work_.mark(bridge->id_);
}

// ---------------------------------------------------------------- the step

StepOutcome ActorBridge::step(const SessionIo& io) {
  if (handle_ == nullptr) return StepOutcome::kFinished;
  if (on_opened_) {
    if (!advance_tunnel_open(io)) return StepOutcome::kFinished;
    if (on_opened_) return StepOutcome::kWaiting;  // not answered yet
  }
  // A stopped forward's connections end at their next step; an idle one waits for its
  // peers as before.
  if (stop_ && stop_->stop_requested()) return StepOutcome::kFinished;
  // An accepted forwarded-tcpip channel whose target is still being reached: the server is
  // held back by the window until then.
  if (!fd_) return remote_closed_ ? StepOutcome::kFinished : StepOutcome::kIdle;
  // Every shell channel that held agent forwarding when this agent connection came in has
  // ended since: the connection goes with them.
  if (agent_watch_ && agent_watch_->read().epoch != agent_epoch_) return StepOutcome::kFinished;

  const bool more_to_read = channel_to_fd(io);
  fd_to_channel(io);
  if (failed_) return StepOutcome::kFinished;

  // Done when both directions have ended: the server's end of stream passed on to the socket
  // (after everything before it), and the socket's passed on to the server, or the server
  // closed the channel and takes nothing more.
  if (fd_shut_ && (eof_sent_ || remote_closed_)) return StepOutcome::kFinished;

  const bool window_shut = io.write_pending() || ssh_channel_window_size(handle_) == 0;
  const bool wants_fd = !fd_eof_ && !remote_closed_ && to_channel_.empty();
  std::uint32_t events = 0;
  if (wants_fd && !window_shut) events |= EPOLLIN;
  if (to_fd_done_ < to_fd_.size()) events |= EPOLLOUT;
  if (!watch_fd(events)) return StepOutcome::kFinished;

  if (more_to_read) return StepOutcome::kReady;
  // No callback tells of a window adjust, of libssh's output draining or of an epoch's end
  // (the watch only wakes the actor): these are looked at every turn.
  const bool held_by_server = !to_channel_.empty() || (wants_fd && window_shut);
  const bool end_unpassed = remote_eof_ && !fd_shut_;
  if (held_by_server || end_unpassed || agent_watch_) return StepOutcome::kWaiting;
  return StepOutcome::kIdle;
}

bool ActorBridge::advance_tunnel_open(const SessionIo& io) {
  const int rc = ssh_channel_open_forward(handle_, open_host_.c_str(), open_port_, "127.0.0.1", 0);
  if (rc == SSH_AGAIN) {
    if (Clock::now() < open_deadline_) return true;
    abandon_open(kTunnelOpenTimedOut);
    return false;
  }
  if (rc != SSH_OK) {
    abandon_open(io.error());
    return false;
  }
  opened_ = true;
  auto on_opened = std::move(on_opened_);
  on_opened_ = {};
  on_opened(nullptr);
  return true;
}

bool ActorBridge::channel_to_fd(const SessionIo& io) {
  std::vector<char>& buffer = io.read_buffer;
  bool more = false;
  for (int round = 0; round < kBridgeRounds; ++round) {
    if (to_fd_done_ < to_fd_.size()) {
      const ssize_t sent = ::send(fd_.get(), to_fd_.data() + to_fd_done_,
                                  to_fd_.size() - to_fd_done_, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (!would_block(errno)) failed_ = true;
        return false;  // full: the poll marks the bridge when it takes more
      }
      to_fd_done_ += static_cast<std::size_t>(sent);
      if (to_fd_done_ < to_fd_.size()) return false;
    }
    to_fd_.clear();
    to_fd_done_ = 0;
    // Extended data has no place on a socket; read, it no longer holds the window shut.
    while (ssh_channel_read_nonblocking(handle_, buffer.data(),
                                        static_cast<std::uint32_t>(buffer.size()), 1) > 0) {
    }
    // Reading is what re-opens the channel's window, so the server sends only as fast as
    // the socket takes it.
    const int n = ssh_channel_read_nonblocking(handle_, buffer.data(),
                                               static_cast<std::uint32_t>(buffer.size()), 0);
    if (n == SSH_EOF) {
      remote_eof_ = true;
      break;
    }
    if (n < 0) {
      failed_ = true;
      return false;
    }
    if (n == 0) break;
    to_fd_.assign(buffer.data(), static_cast<std::size_t>(n));
    if (round == kBridgeRounds - 1) more = true;  // more may be buffered: come back at once
  }
  if (to_fd_done_ < to_fd_.size() || fd_shut_ || !remote_eof_) return more;
  if (ssh_channel_poll(handle_, 0) > 0) return true;
  ::shutdown(fd_.get(), SHUT_WR);
  fd_shut_ = true;
  return more;
}

void ActorBridge::fd_to_channel(const SessionIo& io) {
  if (remote_closed_) return;
  std::vector<char>& chunk = io.read_buffer;
  for (int round = 0; round < kBridgeRounds; ++round) {
    if (io.write_pending()) return;
    const std::size_t window = ssh_channel_window_size(handle_);
    if (to_channel_done_ < to_channel_.size()) {
      const std::size_t n = std::min({to_channel_.size() - to_channel_done_, window, kBridgeChunk});
      if (n == 0) return;  // the server's window is shut; looked at every turn
      const int written = ssh_channel_write(handle_, to_channel_.data() + to_channel_done_,
                                            static_cast<std::uint32_t>(n));
      if (written < 0) {
        failed_ = true;
        return;
      }
      to_channel_done_ += static_cast<std::size_t>(written);
      continue;
    }
    to_channel_.clear();
    to_channel_done_ = 0;
    if (fd_eof_ || window == 0) break;
    const ssize_t n =
        ::recv(fd_.get(), chunk.data(), std::min({window, kBridgeChunk, read_size_}), MSG_DONTWAIT);
    if (n == 0) {
      fd_eof_ = true;
      break;
    }
    if (n < 0) {
      if (!would_block(errno)) failed_ = true;
      return;
    }
    to_channel_.assign(chunk.data(), static_cast<std::size_t>(n));
  }
  if (fd_eof_ && to_channel_.empty() && !eof_sent_) {
    if (ssh_channel_send_eof(handle_) == SSH_ERROR) failed_ = true;
    eof_sent_ = true;
  }
}

bool ActorBridge::drained(const SessionIo& io) const {
  if (!carries_hop_ || !opened_ || failed_ || remote_closed_) return true;
  if (!fd_eof_ || !to_channel_.empty()) return false;
  // The far end has read it all and hung up: closing sooner could make the server in
  // between reset that connection with the disconnect still unread.
  if (!remote_eof_) return false;
  return !io.write_pending();
}

// Level-triggered: a socket left unread stays ready, so no wake-up is lost between steps.
bool ActorBridge::watch_fd(std::uint32_t events) {
  if (events == watched_) return true;
  epoll_event change{};
  change.events = events;
  change.data.u64 = id_;
  int op = EPOLL_CTL_MOD;
  if (watched_ == 0) op = EPOLL_CTL_ADD;
  if (events == 0) op = EPOLL_CTL_DEL;
  if (::epoll_ctl(sockets_, op, fd_.get(), &change) != 0) return false;
  watched_ = events;
  return true;
}

void ActorBridge::release(bool session_ended) {
  if (watched_ != 0) static_cast<void>(::epoll_ctl(sockets_, EPOLL_CTL_DEL, fd_.get(), nullptr));
  watched_ = 0;
  if (handle_ != nullptr) {
    ssh_remove_channel_callbacks(handle_, &callbacks_);
    // A channel the server never confirmed has nothing to close on its side.
    if (opened_ && !session_ended) ssh_channel_close(handle_);
    ssh_channel_free(handle_);
    handle_ = nullptr;
  }
  abandon_open(kTransportClosed);
  fd_.reset();
  agent_permit_.release();
}

}  // namespace ombrel::ssh
