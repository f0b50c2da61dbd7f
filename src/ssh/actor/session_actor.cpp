/*
 * Runs one SSH client connection on its own thread. SessionActor::connect resolves the name, then
 * start spawns a jthread that calls ActorCore::run. run goes through connect_phase (TCP or a given
 * descriptor, libssh options, the event loop, the handshake and the host-key decision), then loop,
 * and last release_libssh. Once started, callers reach the core only through its command queue and
 * wakeup descriptor, with answers returned as completions. ActorCore::end records the first end
 * reason under a mutex, fails every pending command, channel, bridge and global request, and stops
 * transport_stop_ last.
 */
#include "ssh/actor/session_actor.hpp"

#include <algorithm>
#include <utility>

#include <libssh/server.h>  // ssh_send_keepalive is declared here, but serves clients too
#include <sys/epoll.h>

#include "base/base64.hpp"
#include "base/digest.hpp"
#include "ssh/actor/actor_core.hpp"
#include "ssh/actor/actor_threads.hpp"
#include "ssh/agent/agent_client.hpp"
#include "ssh/tcp_connect.hpp"

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// 64 * 1024 = 65536 bytes; this sizes read_buffer_ once, in the constructor.
constexpr std::size_t kReadChunk = 64 * 1024;
// The client settings every hop uses; names libssh does not know are dropped by it.
constexpr const char* kKex =
    "mlkem768x25519-sha256,curve25519-sha256,curve25519-sha256@libssh.org,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group18-sha512,"
    "diffie-hellman-group17-sha512,diffie-hellman-group16-sha512,diffie-hellman-group15-sha512,"
    "diffie-hellman-group14-sha256";
// As with kKex, these are preference lists. The SSH handshake takes the first client entry that
// the server also offers.
constexpr const char* kHostKeys =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
    "rsa-sha2-256,ssh-rsa";
// Given to both directions (client-to-server and server-to-client) in apply_options, so each side
// encrypts alike.
constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
// Also set for both directions. Under the AEAD ciphers listed first, the MAC choice has no effect.
constexpr const char* kMacs =
    "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";

// Used only to build error texts: host "a" and port 2222 give "a:2222".
std::string endpoint(const ConnectTarget& target) {
  return target.host + ":" + std::to_string(target.port);
}

}  // namespace

// ---------------------------------------------------------------- ActorCore: life

ActorCore::ActorCore(ConnectTarget target, std::shared_ptr<HostKeyVerifier> verifier,
                     SessionTimings timings)
    : target_(std::move(target)),
      verifier_(std::move(verifier)),
      timings_(timings),
      wake_(std::make_shared<Wakeup>()),
      commands_(std::make_shared<CommandQueue>(timings.command_queue_capacity)),
      read_buffer_(kReadChunk) {}

// A second release is harmless: run already released, and every step checks for, or clears, what
// it frees.
ActorCore::~ActorCore() { release_libssh(); }

// Read from other threads through transport_error, so the reason is guarded by end_mutex_.
std::string ActorCore::end_reason() const {
  std::lock_guard lock(end_mutex_);
  return end_reason_;
}

// Falls back to "unknown SSH error" when libssh holds no text, so error messages never end in an
// empty tail.
std::string ActorCore::session_error() const { return session_error_text(session_); }

// `connected` is completed exactly once on each path, which resumes the coroutine in
// SessionActor::start.
void ActorCore::run(std::stop_token stop, CompletionPtr<Result<void>> connected) {
  if (auto result = connect_phase(stop); !result) {
    end(result.error());
    release_libssh();
    // Completed only after release, so the caller sees the failure once the session and socket are
    // already gone.
    connected->complete(std::move(result));
    return;
  }
  // Answered before the loop starts, so the connecting caller resumes while this thread keeps
  // serving commands.
  connected->complete({});
  loop(stop);
  if (!ended_) end(std::string(kTransportClosed));
  release_libssh();
  // Answered only now, so that a caller of disconnect() knows the disconnect went out.
  if (disconnected_) disconnected_->complete(true);
}

// May be called more than once. Only the first non-empty reason is kept; later calls still repeat
// the failing of pending work.
void ActorCore::end(std::string reason) {
  {
    std::lock_guard lock(end_mutex_);
    if (end_reason_.empty()) end_reason_ = std::move(reason);
  }
  ended_ = true;
  // Dropping the queued commands answers their callers with "ssh transport closed".
  std::deque<ActorCommand> left = commands_->close();
  left.clear();
  // Channels, bridges and global requests all get kTransportClosed, the same text their readers
  // would see from a lost transport.
  for (auto& [id, channel] : channels_) channel->finish(kTransportClosed);
  for (auto& [id, bridge] : bridges_) bridge->abandon_open(kTransportClosed);
  for (auto& pending : global_requests_)
    pending.done->complete(unexpected(std::string(kTransportClosed)));
  global_requests_.clear();
  // Last: whoever watches the session learns of its end from here, without polling.
  transport_stop_.request_stop();
}

void ActorCore::release_libssh() {
  // Channels and bridges go before the event and the session, which they depend on. Bridges learn
  // whether the session had already ended.
  for (auto& [id, channel] : channels_) channel->release(false);
  channels_.clear();
  for (auto& [id, bridge] : bridges_) bridge->release(ended_);
  bridges_.clear();
  // Must run while event_ still exists, since it polls through it.
  settle_output();
  if (event_ != nullptr) {
    if (session_ != nullptr) ssh_event_remove_session(event_, session_);
    ssh_event_remove_fd(event_, wake_->fd());
    if (bridge_sockets_) ssh_event_remove_fd(event_, bridge_sockets_.get());
    ssh_event_free(event_);
    event_ = nullptr;
  }
  if (session_ != nullptr) {
    // With a socket of our own, libssh leaves it open after a disconnect; we close it. But
    // libssh closes it itself when a read or write on it failed (a lost transport), and
    // closing that number again could close a descriptor another thread has opened since.
    ssh_session_set_disconnect_message(session_, disconnect_message_.c_str());
    ssh_disconnect(session_);
    // libssh has already closed the descriptor. Forgetting our copy keeps the close below from
    // hitting a reused number.
    if (ssh_get_fd(session_) == SSH_INVALID_SOCKET) socket_fd_ = -1;
    ssh_free(session_);
    session_ = nullptr;
  }
  if (socket_fd_ >= 0) {
    ::close(socket_fd_);
    socket_fd_ = -1;
  }
}

// libssh queues the disconnect and closes the socket at once, so the disconnect goes out
// only when libssh may write straight away: when nothing is pending and the poll has called
// the socket writable since libssh's last write (the channel closes just sent, say).
void ActorCore::settle_output() {
  // With no event, no session or no live connection, there is nothing left to flush.
  if (event_ == nullptr || session_ == nullptr || ssh_is_connected(session_) == 0) return;
  const auto deadline = Clock::now() + timings_.disconnect_grace;
  // Keeps polling until libssh holds no unsent output or disconnect_grace runs out, whichever
  // comes first.
  while ((ssh_get_status(session_) & SSH_WRITE_PENDING) != 0 && Clock::now() < deadline) {
    ssh_event_dopoll(event_, ms_until(deadline, 100));
  }
  // One more short poll, so the socket is reported writable after the last write, as the comment
  // above requires.
  ssh_event_dopoll(event_, ms_until(deadline, 20));
}

// ---------------------------------------------------------------- connect

Result<void> ActorCore::apply_options() {
  // If a later step fails, session_ stays set and run's release_libssh frees it.
  session_ = ssh_new();
  if (session_ == nullptr) return unexpected(std::string("ssh_new failed"));
  bool process_config = false;  // never the user's ~/.ssh/config or the system's
  // SSH_OPTIONS_FD takes a pointer to a socket_t, so the descriptor is copied into one.
  socket_t fd = socket_fd_;
  int nodelay = 1;
  // Rekeying after 1 << 30 = 1073741824 bytes (1 GiB) or 3600 seconds (one hour), whichever comes
  // first.
  std::uint64_t rekey_bytes = 1ULL << 30;
  std::uint32_t rekey_seconds = 3600;
  // The && chain stops at the first refused option, so session_error() reports that option's
  // failure.
  const bool ok =
      ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &process_config) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_FD, &fd) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_HOST, target_.host.c_str()) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_USER, target_.user.c_str()) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_NODELAY, &nodelay) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_KEY_EXCHANGE, kKex) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_HOSTKEYS, kHostKeys) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_CIPHERS_C_S, kCiphers) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_CIPHERS_S_C, kCiphers) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_HMAC_C_S, kMacs) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_HMAC_S_C, kMacs) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_COMPRESSION, "no") == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_REKEY_DATA, &rekey_bytes) == SSH_OK &&
      ssh_options_set(session_, SSH_OPTIONS_REKEY_TIME, &rekey_seconds) == SSH_OK;
  // Uses the "ssh connect" wording even over a tunnel or hop, unlike the texts built in
  // connect_phase.
  if (!ok) return unexpected("ssh connect " + endpoint(target_) + " failed: " + session_error());
  // The one server-opened channel the session answers itself: forwarded agent connections.
  session_callbacks_.userdata = this;
  // Both callbacks get `this` as userdata, so the core must outlive session_; release_libssh frees
  // the session before the core goes.
  session_callbacks_.channel_open_request_auth_agent_function = &ActorCore::on_agent_channel_open;
  // The libssh macro that fills in the struct's size field. ssh_set_callbacks relies on it being
  // set.
  ssh_callbacks_init(&session_callbacks_);
  ssh_set_callbacks(session_, &session_callbacks_);
  ssh_set_message_callback(session_, &ActorCore::on_message, this);
  return {};
}

Result<void> ActorCore::connect_phase(const std::stop_token& stop) {
  // One deadline covers TCP, the handshake and the host-key wait together.
  const auto deadline = Clock::now() + timings_.connect_limit;
  const std::string where = endpoint(target_);
  // Over a proxy tunnel only the handshake is left, and the texts name the proxy; over the
  // previous hop of a chain they name the hop.
  const std::string step =
      via_.empty() ? "ssh connect " + where : "ssh handshake " + where + " via " + via_;
  // With a hop label "h2", texts read "h2: handshake timed out" or "h2: handshake failed: ...",
  // whatever via_ holds.
  const std::string timed_out =
      hop_label_.empty() ? step + " timed out" : hop_label_ + ": handshake timed out";
  const std::string failed =
      hop_label_.empty() ? step + " failed: " : hop_label_ + ": handshake failed: ";

  // A negative descriptor means none was handed in, so one is opened here to the resolved
  // addresses_, tried within the same deadline.
  if (socket_fd_ < 0) {
    TcpConnectOutcome tcp = connect_tcp(addresses_, deadline, stop);
    if (tcp.timed_out) return unexpected(timed_out);
    if (tcp.fd < 0) return unexpected(failed + tcp.error);
    socket_fd_ = tcp.fd;
  }

  // Keeps apply_options' own message, which has no hop or proxy wording.
  if (auto options = apply_options(); !options) return options;
  // Non-blocking, so ssh_connect returns SSH_AGAIN and the loop below can check the stop token and
  // deadline between polls.
  ssh_set_blocking(session_, 0);
  event_ = ssh_event_new();
  if (event_ == nullptr) return unexpected(failed + "ssh_event_new failed");
  // Added before the handshake, so request_stop's signal also cuts a waiting poll short during
  // connect.
  ssh_event_add_fd(event_, wake_->fd(), POLLIN, &ActorCore::on_wake, this);
  // A single epoll descriptor stands for every bridge socket, so libssh's poll needs only this one
  // entry for all of them.
  bridge_sockets_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  if (!bridge_sockets_) return unexpected(failed + "epoll_create1 failed");
  ssh_event_add_fd(event_, bridge_sockets_.get(), POLLIN, &ActorCore::on_bridge_sockets, this);

  int rc = ssh_connect(session_);
  if (rc != SSH_ERROR) ssh_event_add_session(event_, session_);  // only valid after ssh_connect
  while (rc == SSH_AGAIN) {
    // Checked before each poll, so a stop or an expired deadline ends the attempt within one poll.
    if (stop.stop_requested() || Clock::now() >= deadline) return unexpected(timed_out);
    ssh_event_dopoll(event_, ms_until(deadline, 100));
    rc = ssh_connect(session_);
  }
  if (rc != SSH_OK) return unexpected(failed + session_error());
  // The handshake has finished; nothing is authenticated until the host-key verdict allows it.
  return check_host_key(stop, deadline, timed_out, failed);
}

Result<void> ActorCore::check_host_key(const std::stop_token& stop, Clock::time_point deadline,
                                       const std::string& timed_out, const std::string& failed) {
  ssh_key key = nullptr;
  // The key is freed as soon as its type and export are read; only the decoded blob is kept.
  if (ssh_get_server_publickey(session_, &key) != SSH_OK)
    return unexpected(failed + session_error());
  char* encoded = nullptr;
  const int exported = ssh_pki_export_pubkey_base64(key, &encoded);
  const char* type = ssh_key_type_to_char(ssh_key_type(key));
  // An empty type string stands in when libssh cannot name the key type.
  ServerHostKey server_key{target_.host, target_.port, type != nullptr ? type : "", {}, {}};
  ssh_key_free(key);
  std::optional<std::string> blob;
  if (exported == SSH_OK) blob = base64_decode(encoded);
  ssh_string_free_char(encoded);
  // Covers both a failed export and a failed base64 decode.
  if (!blob) return unexpected(failed + "cannot read the server's host key");
  server_key.blob = std::move(*blob);
  // The fingerprint is computed from the decoded key blob.
  server_key.fingerprint = sha256_fingerprint_text(server_key.blob);

  // Without a verifier, every host key is refused.
  if (!verifier_)
    return unexpected(std::string("ssh.host_key_verification_failed: no host-key verifier"));
  // The verifier may wait, for example on a prompt, but only until the handshake deadline or a
  // stop.
  auto verdict = verifier_->verify(server_key, HostKeyWait{deadline, stop});
  if (verdict) return {};
  // A wait cut short by the handshake's own limit is the handshake timing out.
  if (stop.stop_requested() || Clock::now() >= deadline) return unexpected(timed_out);
  return verdict;
}

// ---------------------------------------------------------------- the loop

int ActorCore::on_wake(socket_t, int, void* self) {
  auto* core = static_cast<ActorCore*>(self);
  // Draining clears the descriptor's readiness. Otherwise every later poll would return at once.
  core->wake_->drain();
  core->woken_ = true;  // commands run from the loop, never inside a libssh call
  return 0;             // -1 would leave the eventfd out of every later poll
}

// Returns 0 when queued commands or ready work are waiting. Otherwise it waits until the earliest
// timer: keepalive, disconnect grace, a channel open deadline, or the oldest global request's
// deadline.
int ActorCore::poll_timeout_ms() const {
  if (woken_ || work_->has_ready()) return 0;
  auto wake_at =
      disconnect_asked_ ? std::min(next_keepalive_, disconnect_deadline_) : next_keepalive_;
  if (next_open_deadline_) wake_at = std::min(wake_at, *next_open_deadline_);
  if (!global_requests_.empty())
    wake_at = std::min(wake_at, global_requests_.front().request.deadline);
  return ms_until(wake_at, 1000);
}

void ActorCore::loop(const std::stop_token& stop) {
  // Incoming and outgoing packet counts in raw_counter_ drive the keepalive checks.
  ssh_set_counters(session_, nullptr, &raw_counter_);
  next_keepalive_ = Clock::now() + timings_.keepalive_interval;
  // Order of each round: check for stop, poll, run commands, check disconnect and the link, step
  // channels and global requests, then keepalive.
  while (!ended_) {
    if (stop.stop_requested()) {
      end(std::string(kTransportClosed));
      return;
    }
    ssh_event_dopoll(event_, poll_timeout_ms());
    // Cleared after the poll and before run_commands, so a re-wake set there survives into the
    // next timeout.
    woken_ = false;
    run_commands();
    if (ended_) return;
    // A requested disconnect waits for tunnels to drain, or at most disconnect_grace. The
    // disconnect message itself goes out in release_libssh.
    if (disconnect_asked_ && (tunnels_drained() || Clock::now() >= disconnect_deadline_)) {
      end("disconnected by client");
      return;
    }
    // A transport lost inside libssh ends the session with libssh's latest error as the reason.
    if (ssh_is_connected(session_) == 0) {
      end(session_error());
      return;
    }
    step_channels();
    step_global_requests();
    keepalive(Clock::now());
  }
}

void ActorCore::run_commands() {
  // Takes the whole current batch, so commands queued while it runs wait for the next round.
  for (ActorCommand& command : commands_->take_all()) {
    command(*this);
    // A command that ended the session stops the batch; the rest are dropped with it.
    if (ended_) return;
  }
  // Senders that waited for room have moved up into it: their turn comes at once.
  if (!commands_->empty()) woken_ = true;
}

// Example: with keepalive_max_unanswered at 3, three checks in a row with no incoming packet end
// the session with "keepalive: no answer to 3 keepalives".
void ActorCore::keepalive(Clock::time_point now) {
  if (now < next_keepalive_) return;
  // The next time is moved on even when this round sends nothing.
  next_keepalive_ = now + timings_.keepalive_interval;
  // A forward's request holds the one reply slot; its answer shows the server is there.
  if (!global_requests_.empty()) return;
  // Any packet since the last keepalive shows the server is there.
  if (keepalive_pending_ && raw_counter_.in_packets == keepalive_in_packets_) {
    if (++keepalive_unanswered_ >= timings_.keepalive_max_unanswered) {
      end("keepalive: no answer to " + std::to_string(keepalive_unanswered_) + " keepalives");
      return;
    }
  } else {
    keepalive_unanswered_ = 0;
  }
  // Keepalives and other global requests share one reply slot in libssh: a call that only
  // collected an old reply sends nothing, so send again when no packet went out.
  const std::uint64_t sent_before = raw_counter_.out_packets;
  ssh_send_keepalive(session_);
  // If the first call only collected an old reply, the out-packet count is unchanged and a second
  // call sends the keepalive.
  if (raw_counter_.out_packets == sent_before) ssh_send_keepalive(session_);
  keepalive_pending_ = true;
  // The in-packet count at send time; any later packet counts as an answer.
  keepalive_in_packets_ = raw_counter_.in_packets;
}

// Only records the request; the loop sends nothing until tunnels drain or the grace passes.
void ActorCore::disconnect(std::string description, CompletionPtr<bool> done) {
  disconnect_message_ = std::move(description);
  disconnect_asked_ = true;
  // Completed in run after release_libssh, once the disconnect has been sent.
  disconnected_ = std::move(done);
  disconnect_deadline_ = Clock::now() + timings_.disconnect_grace;
}

// ---------------------------------------------------------------- channels
// ---------------------------------------------------------------- SessionActor

SessionActor::SessionActor(std::shared_ptr<ActorCore> core, std::jthread thread)
    : core_(std::move(core)), thread_(std::move(thread)) {}

// Destroying the handle stops and joins the thread, so the session is freed before the handle is
// gone.
SessionActor::~SessionActor() { stop(); }

void SessionActor::request_stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  // The signal wakes a blocked poll so the stop token is seen promptly.
  core_->wakeup()->signal();
}

void SessionActor::stop() {
  if (!thread_.joinable()) return;
  request_stop();
  // Joining from the actor's own thread would deadlock, and std::thread::join reports that as an
  // error, so the thread is detached instead.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

asio::awaitable<Result<std::unique_ptr<SessionActor>>> SessionActor::connect(
    ConnectTarget target, std::shared_ptr<HostKeyVerifier> verifier, SessionTimings timings,
    std::stop_token cancel) {
  // The name is resolved here, where waiting for it is bounded and can be abandoned: the
  // system resolver itself cannot be interrupted.
  const auto started = Clock::now();
  const std::string where = endpoint(target);
  // Named first: g++ 12 may destroy the temporaries of a co_await expression twice.
  auto resolving = resolve_within(target.host, target.port, timings.connect_limit, cancel);
  ResolveOutcome resolved = co_await std::move(resolving);
  if (resolved.timed_out) co_return unexpected("ssh connect " + where + " timed out");
  if (!resolved.error.empty()) {
    co_return unexpected("ssh connect " + where + " failed: failed to resolve " + target.host +
                         ": " + resolved.error);
  }
  // The time spent resolving comes out of the budget. Example: 10000 ms limit, 3000 ms resolving
  // leaves 7000 ms. The std::min keeps the result at zero rather than below it.
  timings.connect_limit -= std::min(
      timings.connect_limit, std::chrono::duration_cast<milliseconds>(Clock::now() - started));
  auto core = std::make_shared<ActorCore>(std::move(target), std::move(verifier), timings);
  // connect_phase later tries these addresses in turn.
  core->use_addresses(std::move(resolved.endpoints));
  auto starting = start(std::move(core), std::move(cancel));
  co_return co_await std::move(starting);
}

asio::awaitable<Result<std::unique_ptr<SessionActor>>> SessionActor::connect_through(
    int tunnel_fd, std::string via, ConnectTarget target, std::shared_ptr<HostKeyVerifier> verifier,
    SessionTimings timings, std::stop_token cancel) {
  // No name resolution happens here; use_tunnel hands the core the descriptor and the proxy label
  // used in error texts.
  auto core = std::make_shared<ActorCore>(std::move(target), std::move(verifier), timings);
  core->use_tunnel(tunnel_fd, std::move(via));
  auto starting = start(std::move(core), std::move(cancel));
  co_return co_await std::move(starting);
}

asio::awaitable<Result<std::unique_ptr<SessionActor>>> SessionActor::connect_over_hop(
    UniqueFd tunnel, std::string hop_label, ConnectTarget target,
    std::shared_ptr<HostKeyVerifier> verifier, SessionTimings timings, std::stop_token cancel) {
  auto core = std::make_shared<ActorCore>(std::move(target), std::move(verifier), timings);
  // release() gives up the UniqueFd's ownership; the core keeps the raw descriptor from then on.
  core->use_jump_tunnel(tunnel.release(), std::move(hop_label));
  auto starting = start(std::move(core), std::move(cancel));
  co_return co_await std::move(starting);
}

asio::awaitable<Result<std::unique_ptr<SessionActor>>> SessionActor::start(
    std::shared_ptr<ActorCore> core, std::stop_token cancel) {
  std::jthread thread;
  // The coroutine resumes only once this has returned, so `thread` is assigned by then
  // however fast the actor answers.
  auto start = [&thread, &core, &cancel](CompletionPtr<Result<void>> done) {
    thread = std::jthread([core, done = std::move(done), cancel](std::stop_token own) mutable {
      // Lives for the whole thread body, so the core and completion dropped below are released
      // while it still counts.
      const SessionThreadCount counted;
      // Dropped inside the count: whatever they still answer is posted before it ends.
      std::shared_ptr<ActorCore> mine = std::move(core);
      CompletionPtr<Result<void>> answer = std::move(done);
      // Either stop ends the attempt: the actor's own (its handle went away) or the caller's.
      std::stop_source both;
      // Either stop source fires `both`, which is the only token run sees.
      std::stop_callback on_own(own, [&] { both.request_stop(); });
      std::stop_callback on_cancel(cancel, [&] { both.request_stop(); });
      mine->run(both.get_token(), std::move(answer));
    });
  };
  Result<void> abandoned = closed_answer<Result<void>>();
  Result<void> connected =
      co_await suspend_until<Result<void>>(std::move(abandoned), std::move(start));
  // Built even on failure. Dropping it then joins the thread, which has already released
  // everything.
  auto actor = std::unique_ptr<SessionActor>(new SessionActor(core, std::move(thread)));
  if (!connected) co_return unexpected(std::move(connected).error());
  co_return actor;
}

asio::awaitable<Result<void>> SessionActor::authenticate(AuthMethod method, std::string label) {
  // Agent authentication talks to ssh-agent from here before anything reaches the session thread.
  if (std::holds_alternative<AgentAuth>(method)) {
    co_return co_await authenticate_with_agent(std::move(label));
  }
  auto request = [method = std::move(method), label = std::move(label)](
                     ActorCore& core, CompletionPtr<Result<void>> done) {
    core.authenticate(method, label, std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

asio::awaitable<Result<void>> SessionActor::authenticate_with_agent(std::string label) {
  auto connected = co_await connect_ssh_agent();
  if (!connected) co_return unexpected(label + ": " + connected.error());
  auto listing = list_agent_identities(**connected);
  auto identities = co_await std::move(listing);
  if (!identities) co_return unexpected(label + ": " + identities.error());
  // An agent with no identities fails here, without any request to the server.
  if (identities->empty()) co_return unexpected(label + ": ssh-agent has no identities");
  // The signing goes over the same connection, from the filter's thread.
  auto filter = AgentFilter::start((*connected)->release_handle());
  if (!filter) co_return unexpected(label + ": agent authentication failed: " + filter.error());
  auto request = [filter = std::shared_ptr<AgentFilter>(std::move(*filter)),
                  identities = std::move(*identities), label = std::move(label)](
                     ActorCore& core, CompletionPtr<Result<void>> done) mutable {
    core.authenticate_agent(std::move(filter), identities, label, std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

asio::awaitable<Result<SshChannel>> SessionActor::open_session_channel() {
  auto request = [](ActorCore& core, CompletionPtr<Result<SshChannel>> done) {
    core.open_channel(std::move(done));
  };
  co_return co_await core_->call<Result<SshChannel>>(std::move(request));
}

asio::awaitable<Result<UniqueFd>> SessionActor::open_tunnel(std::string host, std::uint16_t port,
                                                            std::chrono::milliseconds limit) {
  // The deadline is fixed here, so time spent waiting in the command queue counts against `limit`.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto request = [host = std::move(host), port, deadline](
                     ActorCore& core, CompletionPtr<Result<UniqueFd>> done) mutable {
    core.open_tunnel(std::move(host), port, deadline, std::move(done));
  };
  co_return co_await core_->call<Result<UniqueFd>>(std::move(request));
}

asio::awaitable<Result<void>> SessionActor::open_forward(std::string host, std::uint16_t port,
                                                         UniqueFd socket,
                                                         std::chrono::milliseconds limit,
                                                         std::stop_token stop,
                                                         std::string greeting) {
  // Also fixed at call time, as in open_tunnel.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto request = [host = std::move(host), port, socket = std::move(socket), deadline,
                  stop = std::move(stop), greeting = std::move(greeting)](
                     ActorCore& core, CompletionPtr<Result<void>> done) mutable {
    core.open_forward(std::move(host), port, std::move(socket), deadline, std::move(stop),
                      std::move(greeting), std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(request));
}

asio::awaitable<Result<void>> SessionActor::listen_forward(std::string address, std::uint16_t port,
                                                           std::chrono::milliseconds limit) {
  // The deadline travels with the request; poll_timeout_ms and step_global_requests read it on the
  // session thread.
  GlobalRequest request{GlobalRequest::Kind::kListen, std::move(address), port,
                        std::chrono::steady_clock::now() + limit};
  auto send = [request = std::move(request)](ActorCore& core,
                                             CompletionPtr<Result<void>> done) mutable {
    core.global_request(std::move(request), std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(send));
}

asio::awaitable<Result<void>> SessionActor::cancel_forward(std::string address, std::uint16_t port,
                                                           std::chrono::milliseconds limit) {
  GlobalRequest request{GlobalRequest::Kind::kCancel, std::move(address), port,
                        std::chrono::steady_clock::now() + limit};
  auto send = [request = std::move(request)](ActorCore& core,
                                             CompletionPtr<Result<void>> done) mutable {
    core.global_request(std::move(request), std::move(done));
  };
  co_return co_await core_->call<Result<void>>(std::move(send));
}

void SessionActor::attach_forwarded(std::uint64_t bridge_id, UniqueFd socket) {
  auto socket_holder = std::make_shared<UniqueFd>(std::move(socket));
  // Not awaited: the command is queued with no completion, and the core handles an empty
  // descriptor by closing the channel.
  core_->submit_now([bridge_id, socket_holder](ActorCore& core) {
    core.attach_forwarded(bridge_id, std::move(*socket_holder));
  });
}

asio::awaitable<void> SessionActor::disconnect(std::string description) {
  auto request = [description = std::move(description)](ActorCore& core,
                                                        CompletionPtr<bool> done) mutable {
    core.disconnect(std::move(description), std::move(done));
  };
  // Returns once run has sent the disconnect and freed the session; the bool's value is not used.
  co_await core_->call<bool>(std::move(request));
}

std::shared_ptr<HandlerSlot> SessionActor::handler_slot() const { return core_->handler_slot(); }

// Reads the core's state from the caller's thread; it turns true once end has run.
bool SessionActor::transport_closed() const { return core_->ended(); }

std::stop_token SessionActor::transport_token() const { return core_->transport_token(); }

// Empty until end records a reason.
std::string SessionActor::transport_error() const { return core_->end_reason(); }

}  // namespace ombrel::ssh
