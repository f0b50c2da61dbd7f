#pragma once

// The inside of a session actor: the state shared between the actor's thread and the
// handles (command queue, wake-up, end state), and the libssh objects that only the
// actor's thread touches. Not for use outside src/ssh.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <vector>

#include <asio/awaitable.hpp>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"
#include "base/unique_function.hpp"
#include "ssh/actor/actor_bridge.hpp"
#include "ssh/actor/actor_channel.hpp"
#include "ssh/actor/bounded_queue.hpp"
#include "ssh/actor/channel_queue.hpp"
#include "ssh/actor/channel_work.hpp"
#include "ssh/actor/completion.hpp"
#include "ssh/actor/handler_slot.hpp"
#include "ssh/actor/permit_pool.hpp"
#include "ssh/actor/session_actor.hpp"
#include "ssh/actor/session_io.hpp"
#include "ssh/actor/session_timings.hpp"
#include "ssh/agent/agent_filter.hpp"
#include "ssh/agent/agent_forwarding.hpp"
#include "ssh/agent/agent_wire.hpp"
#include "ssh/auth_method.hpp"
#include "ssh/host_key_verifier.hpp"
#include "ssh/name_resolution.hpp"

namespace ombrel::ssh {

struct GlobalRequest {
  enum class Kind { kListen, kCancel };
  Kind kind = Kind::kListen;
  std::string address;
  std::uint16_t port = 0;
  std::chrono::steady_clock::time_point deadline;
};

class ActorCore;
using ActorCommand = UniqueFunction<void(ActorCore&)>;

// How long a poll may wait: until the deadline, at most cap milliseconds, never negative.
inline int ms_until(std::chrono::steady_clock::time_point deadline, int cap) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, cap));
}

// The answer to a request that reaches an actor that has ended.
template <class T>
T closed_answer() {
  if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else {
    return unexpected(std::string(kTransportClosed));
  }
}

// The eventfd that wakes the actor's poll. Shared with channel queues, which poke it.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;
  int fd() const { return fd_; }
  void signal();
  void drain();

 private:
  int fd_;
};

// The actor's commands. Senders wait in line for room; a close and the like go past the
// bound (push_now), as they are few and must not wait.
using CommandQueue = BoundedQueue<ActorCommand>;

class ActorCore : public std::enable_shared_from_this<ActorCore> {
 public:
  ActorCore(ConnectTarget target, std::shared_ptr<HostKeyVerifier> verifier,
            SessionTimings timings);
  ~ActorCore();
  ActorCore(const ActorCore&) = delete;
  ActorCore& operator=(const ActorCore&) = delete;

  // ---- any thread ----
  // Runs `fn(core, completion)` on the actor's thread. When the actor has ended the answer
  // is closed_answer<T>(). Callers pass a named lambda (see suspend_until).
  template <class T, class Fn>
  asio::awaitable<T> call(Fn fn) {
    auto done = std::make_shared<Completion<T>>(closed_answer<T>());
    ActorCommand command(
        [fn = std::move(fn), done](ActorCore& core) mutable { fn(core, std::move(done)); });
    auto queued = commands_->push(std::move(command));
    if (!co_await std::move(queued)) co_return closed_answer<T>();
    wake_->signal();
    // A command dropped unrun (the actor ended) answers closed_answer<T>() through `done`.
    co_return co_await await_answer(std::move(done));
  }
  bool submit_now(ActorCommand command) {
    if (!commands_->push_now(std::move(command))) return false;
    wake_->signal();
    return true;
  }
  std::shared_ptr<Wakeup> wakeup() const { return wake_; }
  bool ended() const { return ended_.load(); }
  // Stopped the moment the actor ends (lost transport, unanswered keepalives, disconnect).
  std::stop_token transport_token() const { return transport_stop_.get_token(); }
  std::string end_reason() const;

  // ---- the actor's thread ----
  void run(std::stop_token stop, CompletionPtr<Result<void>> connected);
  // Before run: hold the handshake on `fd`, an already open tunnel through the proxy named
  // `via`, instead of connecting to the target.
  void use_tunnel(int fd, std::string via) {
    socket_fd_ = fd;
    via_ = std::move(via);
  }
  // Before run: the target's addresses, resolved by the caller within the connect limit
  // (which `timings` already had cut by the time it took).
  void use_addresses(Endpoints addresses) { addresses_ = std::move(addresses); }
  // Before run: hold the handshake on `fd`, a tunnel through the previous hop of a chain;
  // failures open with `hop_label`.
  void use_jump_tunnel(int fd, std::string hop_label) {
    socket_fd_ = fd;
    hop_label_ = std::move(hop_label);
  }
  // The slot the connection's own callbacks find their session in (any thread).
  const std::shared_ptr<HandlerSlot>& handler_slot() const { return slot_; }
  // A direct-tcpip channel to host:port (originator 127.0.0.1, port 0), joined on this
  // thread to one end of a socket pair; the answer is the other end, a blocking descriptor.
  // Not answered by the server by `deadline`: kTunnelOpenTimedOut.
  void open_tunnel(std::string host, std::uint16_t port,
                   std::chrono::steady_clock::time_point deadline,
                   CompletionPtr<Result<UniqueFd>> done);
  // A forward's connection (actor_forwards.cpp): a direct-tcpip channel to host:port
  // (originator 127.0.0.1, port 0) joined to `socket`, which the bridge owns from here on.
  // `done` tells whether the server opened it by `deadline`; `greeting` reaches the socket
  // first.
  void open_forward(std::string host, std::uint16_t port, UniqueFd socket,
                    std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                    std::string greeting, CompletionPtr<Result<void>> done);
  // The connection to a remote forward's target for the accepted channel `bridge_id`, or
  // none when it could not be reached (the channel is closed).
  void attach_forwarded(std::uint64_t bridge_id, UniqueFd socket);
  // tcpip-forward (listen) or cancel-tcpip-forward, answered by `deadline`. They share
  // libssh's one global-request slot with the keepalives, so they go one at a time and no
  // keepalive is sent meanwhile.
  void global_request(GlobalRequest request, CompletionPtr<Result<void>> done);
  void open_channel(CompletionPtr<Result<SshChannel>> done);
  void channel_request(std::uint64_t id, ChannelRequest request, CompletionPtr<Result<void>> done);
  void channel_write(std::uint64_t id, std::string bytes, bool eof,
                     CompletionPtr<Result<void>> done);
  void channel_signal(std::uint64_t id, const std::string& signal);
  void channel_close(std::uint64_t id);
  void authenticate(const AuthMethod& method, const std::string& label,
                    CompletionPtr<Result<void>> done);
  // Offers the agent's identities one at a time through `filter`.
  void authenticate_agent(std::shared_ptr<AgentFilter> filter,
                          const std::vector<AgentIdentity>& identities, const std::string& label,
                          CompletionPtr<Result<void>> done);
  // The disconnect's description goes to the server as given.
  void disconnect(std::string description, CompletionPtr<bool> done);

 private:
  Result<void> connect_phase(const std::stop_token& stop);
  Result<void> apply_options();
  Result<void> check_host_key(const std::stop_token& stop,
                              std::chrono::steady_clock::time_point deadline,
                              const std::string& timed_out, const std::string& failed);
  Result<void> run_password(const PasswordAuth& auth, const std::string& label);
  Result<void> run_key_file(const KeyFileAuth& auth, const std::string& label);
  Result<void> run_agent(AgentFilter& filter, const std::vector<AgentIdentity>& identities,
                         const std::string& label);
  template <class Attempt>
  int auth_loop(Attempt attempt, std::chrono::steady_clock::time_point deadline);
  void loop(const std::stop_token& stop);
  void run_commands();
  // Steps the channels and bridges that have work (channel_work.hpp).
  void step_channels();
  SessionIo io() { return SessionIo{session_, event_, read_buffer_, raw_counter_}; }
  void keepalive(std::chrono::steady_clock::time_point now);
  // Bridges: actor_bridges.cpp.
  ActorBridge& add_bridge(ssh_channel handle, UniqueFd fd);
  // Every tunnel has passed on what the next hop sent before it ended (its disconnect), and
  // the server at the far end has hung up.
  bool tunnels_drained();
  ssh_channel admit_agent_channel();
  // Server-opened forwarded-tcpip channels, through libssh's message callback, which also
  // gives the address the forward was bound to.
  static int on_message(ssh_session, ssh_message message, void* self);
  bool admit_forwarded(ssh_message message);
  void step_global_requests();
  static ssh_channel on_agent_channel_open(ssh_session, void* self);
  // The bridges' sockets are one epoll set, one descriptor in libssh's poll however many
  // bridges there are; this marks the ready ones.
  static int on_bridge_sockets(socket_t, int, void* self);
  void end(std::string reason);
  void release_libssh();
  void settle_output();
  int poll_timeout_ms() const;
  std::string session_error() const;

  static int on_wake(socket_t, int, void*);

  const ConnectTarget target_;
  const std::shared_ptr<HostKeyVerifier> verifier_;
  const SessionTimings timings_;
  const std::shared_ptr<Wakeup> wake_;
  const std::shared_ptr<HandlerSlot> slot_ = std::make_shared<HandlerSlot>();
  const std::shared_ptr<PermitPool> agent_permits_ = PermitPool::create(kAgentBridgePermits);
  const std::shared_ptr<CommandQueue> commands_;
  std::atomic<bool> ended_{false};
  std::stop_source transport_stop_;
  mutable std::mutex end_mutex_;
  std::string end_reason_;

  // The actor's thread only.
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  int socket_fd_ = -1;
  Endpoints addresses_;    // the direct first hop's, tried in turn when socket_fd_ is not set
  std::string via_;        // the proxy's label when socket_fd_ came from a proxy tunnel
  std::string hop_label_;  // "jump hop <k>/<n> (<host>)" when it came from the previous hop
  ssh_callbacks_struct session_callbacks_{};
  std::string disconnect_message_ = "disconnected by client";
  // Marked by callbacks while the channels below live; pokes from readers may come later.
  const std::shared_ptr<ChannelWork> work_ = std::make_shared<ChannelWork>();
  UniqueFd bridge_sockets_;  // epoll set, created with the event
  std::map<std::uint64_t, std::unique_ptr<ActorBridge>> bridges_;
  // The earliest open deadline of a tunnel the server has not answered, as of the last step.
  std::optional<std::chrono::steady_clock::time_point> next_open_deadline_;
  std::weak_ptr<AgentForwardWatch> observed_watch_;
  bool woken_ = false;
  bool disconnect_asked_ = false;
  std::chrono::steady_clock::time_point disconnect_deadline_;
  CompletionPtr<bool> disconnected_;
  ssh_counter_struct raw_counter_{};
  std::map<std::uint64_t, std::unique_ptr<ActorChannel>> channels_;
  std::uint64_t next_channel_id_ = 1;
  std::chrono::steady_clock::time_point next_keepalive_;
  bool keepalive_pending_ = false;
  std::uint64_t keepalive_in_packets_ = 0;
  int keepalive_unanswered_ = 0;
  std::vector<char> read_buffer_;
  struct PendingGlobalRequest {
    GlobalRequest request;
    CompletionPtr<Result<void>> done;
    bool sent = false;  // a packet went out for it
    std::uint64_t out_before = 0;
  };
  std::deque<PendingGlobalRequest> global_requests_;
};

}  // namespace ombrel::ssh
