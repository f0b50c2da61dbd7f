/*
 * Runs one libssh client session on a dedicated thread and gives other threads a handle to drive
 * it. SessionActor::start launches ActorCore::run, which opens TCP unless a socket was handed in,
 * completes the handshake, and checks the host key against the verifier. Only then does the
 * awaiting caller resume. After that, run loops on one libssh event that polls both the session
 * and an eventfd. Callers wrap work as ActorCommand objects in CommandQueue, whose push signals
 * the eventfd; the loop runs them between polls, then advances each channel's open, requests,
 * writes and reads, then bridges and keepalives. Only the command queue and the end reason are
 * guarded by mutexes; channel, bridge and libssh state is touched from the actor thread.
 */
#include "ssh/session_actor.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <libssh/server.h>  // ssh_send_keepalive is declared here, but serves clients too
#include <sys/eventfd.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/utf8.hpp"
#include "ssh/actor_core.hpp"
#include "ssh/agent_client.hpp"
#include "ssh/base64.hpp"
#include "ssh/digest.hpp"
#include "ssh/tcp_connect.hpp"

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Size of read_buffer_: one ssh_channel_read_nonblocking call takes at most 64 KiB, so each data
// message carries at most this many bytes.
constexpr std::size_t kReadChunk = 64 * 1024;
// Writes go out in pieces no larger than this, and only while libssh holds no unsent
// output: libssh writes its whole output buffer with one blocking send().
constexpr std::size_t kWriteChunk = 32 * 1024;

// The client settings every hop uses; names libssh does not know are dropped by it.
constexpr const char* kKex =
    "mlkem768x25519-sha256,curve25519-sha256,curve25519-sha256@libssh.org,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group18-sha512,"
    "diffie-hellman-group17-sha512,diffie-hellman-group16-sha512,diffie-hellman-group15-sha512,"
    "diffie-hellman-group14-sha256";
// Host-key algorithms offered; the verifier sees whichever one the server picks.
constexpr const char* kHostKeys =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
    "rsa-sha2-256,ssh-rsa";
// The same list is set for both directions in apply_options.
constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* kMacs =
    "hmac-sha2-512-etm@openssh.com,hmac-sha2-256-etm@openssh.com,hmac-sha2-512,hmac-sha2-256";

// Milliseconds from now until the deadline, clamped to [0, cap], so a past deadline polls without
// waiting and a far one still returns within cap. Example: cap 100 with 250 ms left gives 100; 30
// ms left gives 30; 5 ms past gives 0.
int ms_until(Clock::time_point deadline, int cap) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, cap));
}

// Formats the target as host:port for error texts, e.g. host db1 and port 2222 give "db1:2222".
std::string endpoint(const ConnectTarget& target) {
  return target.host + ":" + std::to_string(target.port);
}

}  // namespace

// ---------------------------------------------------------------- Wakeup, CommandQueue

Wakeup::Wakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // Without the eventfd no command could ever wake the loop, so construction aborts rather than
  // yield a dead actor.
  if (fd_ < 0) std::abort();
}

Wakeup::~Wakeup() { ::close(fd_); }

// Adds one to the eventfd counter, making it readable. Several signals before a drain show up as
// one readable event. The write's result is ignored.
void Wakeup::signal() {
  const std::uint64_t one = 1;
  static_cast<void>(::write(fd_, &one, sizeof one));
}

// One read of a non-semaphore eventfd returns the whole count and resets it to zero, so a single
// drain consumes every signal so far. On a zero counter the nonblocking read just fails and
// changes nothing.
void Wakeup::drain() {
  std::uint64_t value = 0;
  static_cast<void>(::read(fd_, &value, sizeof value));
}

// Back pressure for producers: returns at once while the queue is below capacity or closed.
// Otherwise it parks until take_all or close releases all waiters. Capacity is enforced only here,
// since push never refuses for size, so several released producers may push past it.
asio::awaitable<void> CommandQueue::wait_for_room() {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || commands_.size() < capacity_) co_return;
  }
  co_await suspend_until<bool>(false, [this](CompletionPtr<bool> waiter) {
    std::unique_lock lock(mutex_);
    // Checked again under the lock because the actor may have emptied the queue between the first
    // check and the suspension. Without this, the waiter could park after the last release and
    // never wake.
    if (closed_ || commands_.size() < capacity_) {
      lock.unlock();
      waiter->complete(true);
      return;
    }
    room_waiters_.push_back(std::move(waiter));
  });
}

// Fails only once close has run; the signal is sent after the lock is dropped, so the actor's
// drain never waits on a producer.
bool CommandQueue::push(ActorCommand command) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    commands_.push_back(std::move(command));
  }
  wake_->signal();
  return true;
}

// Swaps the whole deque out, so commands run without holding the mutex and can push further
// commands themselves. Every room waiter is released after the lock is gone, because the batch
// just freed the queue.
std::deque<ActorCommand> CommandQueue::take_all() {
  std::deque<ActorCommand> taken;
  std::vector<CompletionPtr<bool>> waiters;
  {
    std::lock_guard lock(mutex_);
    taken.swap(commands_);
    waiters.swap(room_waiters_);
  }
  for (auto& waiter : waiters) waiter->complete(true);
  return taken;
}

// Marks the queue closed, so later pushes return false and wait_for_room returns at once. It hands
// the remaining commands back for the caller to drop.
std::deque<ActorCommand> CommandQueue::close() {
  std::deque<ActorCommand> left;
  std::vector<CompletionPtr<bool>> waiters;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    left.swap(commands_);
    waiters.swap(room_waiters_);
  }
  for (auto& waiter : waiters) waiter->complete(true);
  return left;
}

// ---------------------------------------------------------------- ActorCore: life

ActorCore::ActorCore(ConnectTarget target, std::shared_ptr<HostKeyVerifier> verifier,
                     SessionTimings timings)
    : target_(std::move(target)),
      verifier_(std::move(verifier)),
      timings_(timings),
      wake_(std::make_shared<Wakeup>()),
      commands_(timings.command_queue_capacity, wake_),
      read_buffer_(kReadChunk) {}

// Each release step resets the handle it frees, so this call finds nothing left when run already
// released libssh.
ActorCore::~ActorCore() { release_libssh(); }

// Guarded because transport_error reads it from other threads while the actor may be writing it.
std::string ActorCore::end_reason() const {
  std::lock_guard lock(end_mutex_);
  return end_reason_;
}

// libssh keeps only the latest error per session; an empty or absent text becomes a fixed
// fallback.
std::string ActorCore::session_error() const {
  const char* text = session_ != nullptr ? ssh_get_error(session_) : nullptr;
  return text != nullptr && *text != '\0' ? text : "unknown SSH error";
}

// Body of the actor thread. On a failed connect the reason is recorded, queued commands are failed
// and libssh is freed before the caller hears the error. On success the caller is answered before
// the loop starts, so it can queue commands at once.
void ActorCore::run(std::stop_token stop, CompletionPtr<Result<void>> connected) {
  if (auto result = connect_phase(stop); !result) {
    end(result.error());
    release_libssh();
    connected->complete(std::move(result));
    return;
  }
  connected->complete({});
  loop(stop);
  // Records a reason if the loop returned without one, so transport_error is never left blank
  // after the thread ends.
  if (!ended_) end(std::string(kTransportClosed));
  release_libssh();
  // Answered only now, so that a caller of disconnect() knows the disconnect went out.
  if (disconnected_) disconnected_->complete(true);
}

// The first reason wins; later calls keep it. Ending fails what is still waiting (queued commands,
// channel opens, requests, writes, bridge opens) but leaves the libssh handles for release_libssh.
void ActorCore::end(std::string reason) {
  {
    std::lock_guard lock(end_mutex_);
    if (end_reason_.empty()) end_reason_ = std::move(reason);
  }
  ended_ = true;
  // Dropping the queued commands answers their callers with "ssh transport closed".
  std::deque<ActorCommand> left = commands_.close();
  left.clear();
  // finish_channel also finishes each channel's queue, so readers see the end even though the
  // records stay until release_libssh.
  for (auto& [id, channel] : channels_) finish_channel(*channel, kTransportClosed);
  for (auto& [id, bridge] : bridges_) {
    if (bridge->opening) bridge->opening->complete(unexpected(std::string(kTransportClosed)));
    bridge->opening.reset();
  }
}

// Teardown order matters: channels and bridges first, so nothing calls back into freed records.
// Output still pending is flushed by settle_output, the event goes before the session it polls,
// the disconnect message is set just before ssh_disconnect, and the socket is closed last.
void ActorCore::release_libssh() {
  // Released without sending CLOSE; the session disconnect below ends every channel anyway.
  for (auto& [id, channel] : channels_) release_channel(*channel, false);
  channels_.clear();
  for (auto& [id, bridge] : bridges_) release_bridge(*bridge);
  bridges_.clear();
  settle_output();
  if (event_ != nullptr) {
    if (session_ != nullptr) ssh_event_remove_session(event_, session_);
    ssh_event_remove_fd(event_, wake_->fd());
    ssh_event_free(event_);
    event_ = nullptr;
  }
  if (session_ != nullptr) {
    // With a socket of our own, libssh leaves it open after ssh_disconnect; we close it.
    ssh_session_set_disconnect_message(session_, disconnect_message_.c_str());
    ssh_disconnect(session_);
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
  // Nothing can be flushed without a connected session and its event.
  if (event_ == nullptr || session_ == nullptr || ssh_is_connected(session_) == 0) return;
  const auto deadline = Clock::now() + timings_.disconnect_grace;
  // Polls in steps of at most 100 ms until libssh has no unsent output or disconnect_grace runs
  // out. Example: with pending output that clears after 30 ms, one or two polls end the loop, then
  // the final poll below waits at most 20 ms.
  while ((ssh_get_status(session_) & SSH_WRITE_PENDING) != 0 && Clock::now() < deadline) {
    ssh_event_dopoll(event_, ms_until(deadline, 100));
  }
  ssh_event_dopoll(event_, ms_until(deadline, 20));
}

// ---------------------------------------------------------------- connect

Result<void> ActorCore::apply_options() {
  // On any failure below session_ stays set; release_libssh frees it.
  session_ = ssh_new();
  if (session_ == nullptr) return unexpected(std::string("ssh_new failed"));
  bool process_config = false;  // never the user's ~/.ssh/config or the system's
  // The socket from connect_phase, either the TCP one or a tunnel handed in earlier; libssh uses
  // it instead of connecting itself.
  socket_t fd = socket_fd_;
  int nodelay = 1;
  // Rekey after 1 GiB (2^30 bytes) or after one hour, whichever comes first.
  std::uint64_t rekey_bytes = 1ULL << 30;
  std::uint32_t rekey_seconds = 3600;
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
  // The chain of && stops at the first refused option, and session_error then carries libssh's
  // text for that option.
  if (!ok) return unexpected("ssh connect " + endpoint(target_) + " failed: " + session_error());
  // The one server-opened channel the session answers itself: forwarded agent connections.
  session_callbacks_.userdata = this;
  session_callbacks_.channel_open_request_auth_agent_function = &ActorCore::on_agent_channel_open;
  ssh_callbacks_init(&session_callbacks_);
  ssh_set_callbacks(session_, &session_callbacks_);
  return {};
}

// One deadline covers the TCP connect, the handshake and the host-key check together. Example
// texts: no proxy and no hop label with target h:22 gives "ssh connect h:22 timed out"; hop label
// "jump1" gives "jump1: handshake timed out".
Result<void> ActorCore::connect_phase(const std::stop_token& stop) {
  const auto deadline = Clock::now() + timings_.connect_limit;
  const std::string where = endpoint(target_);
  // Over a proxy tunnel only the handshake is left, and the texts name the proxy; over the
  // previous hop of a chain they name the hop.
  const std::string step =
      via_.empty() ? "ssh connect " + where : "ssh handshake " + where + " via " + via_;
  const std::string timed_out =
      hop_label_.empty() ? step + " timed out" : hop_label_ + ": handshake timed out";
  const std::string failed =
      hop_label_.empty() ? step + " failed: " : hop_label_ + ": handshake failed: ";

  // A socket already present means only the handshake is left, so TCP is skipped.
  if (socket_fd_ < 0) {
    TcpConnectOutcome tcp = connect_tcp(target_.host, target_.port, deadline, stop);
    if (tcp.timed_out) return unexpected(timed_out);
    if (tcp.fd < 0) return unexpected(failed + tcp.error);
    socket_fd_ = tcp.fd;
  }

  if (auto options = apply_options(); !options) return options;
  // Nonblocking mode makes ssh_connect return SSH_AGAIN, so the loop below can check stop and
  // deadline between polls.
  ssh_set_blocking(session_, 0);
  event_ = ssh_event_new();
  if (event_ == nullptr) return unexpected(failed + "ssh_event_new failed");
  // The eventfd is added before the handshake, so SessionActor::stop's signal ends a wait in the
  // poll below early enough to see the stop request.
  ssh_event_add_fd(event_, wake_->fd(), POLLIN, &ActorCore::on_wake, this);

  int rc = ssh_connect(session_);
  if (rc != SSH_ERROR) ssh_event_add_session(event_, session_);  // only valid after ssh_connect
  while (rc == SSH_AGAIN) {
    // A stop request is reported with the timeout text, just like an expired deadline.
    if (stop.stop_requested() || Clock::now() >= deadline) return unexpected(timed_out);
    ssh_event_dopoll(event_, ms_until(deadline, 100));
    rc = ssh_connect(session_);
  }
  if (rc != SSH_OK) return unexpected(failed + session_error());
  return check_host_key(stop, deadline, timed_out, failed);
}

Result<void> ActorCore::check_host_key(const std::stop_token& stop, Clock::time_point deadline,
                                       const std::string& timed_out, const std::string& failed) {
  // The key and the base64 string are freed on every path below before the result is judged.
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(session_, &key) != SSH_OK)
    return unexpected(failed + session_error());
  char* encoded = nullptr;
  const int exported = ssh_pki_export_pubkey_base64(key, &encoded);
  const char* type = ssh_key_type_to_char(ssh_key_type(key));
  // Blob and fingerprint start empty and are filled once the key decodes; an unknown key type
  // becomes an empty type name.
  ServerHostKey server_key{target_.host, target_.port, type != nullptr ? type : "", {}, {}};
  ssh_key_free(key);
  std::optional<std::string> blob;
  // The exported base64 is decoded back to the raw key blob, which is what the verifier and the
  // SHA-256 fingerprint work on.
  if (exported == SSH_OK) blob = base64_decode(encoded);
  ssh_string_free_char(encoded);
  if (!blob) return unexpected(failed + "cannot read the server's host key");
  server_key.blob = std::move(*blob);
  server_key.fingerprint = sha256_fingerprint_text(server_key.blob);

  if (!verifier_)
    return unexpected(std::string("ssh.host_key_verification_failed: no host-key verifier"));
  // The verifier gets the handshake's own deadline and stop token, so a prompt or lookup cannot
  // outlast the connect limit.
  auto verdict = verifier_->verify(server_key, HostKeyWait{deadline, stop});
  if (verdict) return {};
  // A wait cut short by the handshake's own limit is the handshake timing out.
  if (stop.stop_requested() || Clock::now() >= deadline) return unexpected(timed_out);
  return verdict;
}

// ---------------------------------------------------------------- authentication

template <class Attempt>
int ActorCore::auth_loop(Attempt attempt, Clock::time_point deadline) {
  // Retries a nonblocking libssh auth call, polling at most 100 ms between tries. It returns
  // SSH_AUTH_AGAIN when the deadline passes, which every caller turns into a timeout text. on_wake
  // only sets woken_ during these polls, so commands queued meanwhile wait until this command
  // returns.
  int rc = attempt();
  while (rc == SSH_AUTH_AGAIN) {
    if (Clock::now() >= deadline) return SSH_AUTH_AGAIN;
    ssh_event_dopoll(event_, ms_until(deadline, 100));
    rc = attempt();
  }
  return rc;
}

Result<void> ActorCore::run_password(const PasswordAuth& auth, const std::string& label) {
  const auto deadline = Clock::now() + timings_.auth_limit;
  const int rc = auth_loop(
      [&] { return ssh_userauth_password(session_, nullptr, auth.password.c_str()); }, deadline);
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_AGAIN) return unexpected(label + ": password authentication timed out");
  // A partial success asks for a second method; this hop has only one, so it is a refusal.
  if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
    return unexpected(label + ": password authentication failed");
  }
  return unexpected(label + ": password authentication failed: " + session_error());
}

Result<void> ActorCore::run_key_file(const KeyFileAuth& auth, const std::string& label) {
  const std::string read_failed = "failed to read key (" + auth.path + "): ";
  auto text = read_whole_file(auth.path);
  if (!text) return unexpected(read_failed + text.error().message());
  // The text is checked as UTF-8 before libssh parses it as a C string.
  if (!is_valid_utf8(*text)) return unexpected(read_failed + "the key file is not valid UTF-8");
  ssh_key key = nullptr;
  // No passphrase passes null, which lets libssh read unencrypted keys only.
  const char* passphrase = auth.passphrase ? auth.passphrase->c_str() : nullptr;
  if (ssh_pki_import_privkey_base64(text->c_str(), passphrase, nullptr, nullptr, &key) != SSH_OK) {
    return unexpected(read_failed +
                      "cannot decode the private key (wrong or missing passphrase, or not an "
                      "OpenSSH or PEM private key)");
  }
  // libssh picks rsa-sha2-512/256 from the server's extension announcement itself.
  const auto deadline = Clock::now() + timings_.auth_limit;
  const int rc =
      auth_loop([&] { return ssh_userauth_publickey(session_, nullptr, key); }, deadline);
  // The key is freed on every outcome, after the last attempt that can use it.
  ssh_key_free(key);
  if (rc == SSH_AUTH_SUCCESS) return {};
  if (rc == SSH_AUTH_AGAIN)
    return unexpected(label + ": key authentication timed out (" + auth.path + ")");
  if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) {
    return unexpected(label + ": key authentication failed (" + auth.path + ")");
  }
  return unexpected(label + ": key authentication failed (" + auth.path + "): " + session_error());
}

Result<void> ActorCore::run_agent(AgentFilter& filter, const std::vector<AgentIdentity>& identities,
                                  const std::string& label) {
  // A negative fd skips handing libssh a socket; otherwise a socket libssh refused is closed here,
  // since libssh did not take it.
  const int fd = filter.take_libssh_fd();
  if (fd >= 0 && ssh_set_agent_socket(session_, fd) != SSH_OK) {
    ::close(fd);
    return unexpected(label + ": agent authentication failed: " + session_error());
  }
  std::string last_error = "server rejected the agent identities";
  // Each identity gets its own agent_identity_limit deadline. A refusal moves on to the next
  // identity; another error is kept and ends the tries only if the session dropped. Example: three
  // identities, where the first is denied, the second errors with the session still up and the
  // third is denied, yield the second's error text.
  for (const AgentIdentity& identity : identities) {
    const auto deadline = Clock::now() + timings_.agent_identity_limit;
    filter.offer(identity, deadline);
    // libssh asks the filter for the agent's keys, gets this one only, and has the real
    // agent sign through it.
    const int rc = auth_loop([&] { return ssh_userauth_agent(session_, nullptr); }, deadline);
    if (rc == SSH_AUTH_SUCCESS) return {};
    // A stalled agent makes the filter hang up, which libssh reports as an error.
    if (Clock::now() >= deadline) return unexpected(label + ": SSH agent authentication timed out");
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) continue;
    last_error = session_error();
    if (ssh_is_connected(session_) == 0) break;
  }
  return unexpected(label + ": agent authentication failed: " + last_error);
}

void ActorCore::authenticate_agent(std::shared_ptr<AgentFilter> filter,
                                   const std::vector<AgentIdentity>& identities,
                                   const std::string& label, CompletionPtr<Result<void>> done) {
  Result<void> result = run_agent(*filter, identities, label);
  filter.reset();  // ends the filter's thread; libssh keeps only its dead end of the pair
  done->complete(std::move(result));
  // Keepalives count from the end of authentication, as in authenticate.
  next_keepalive_ = Clock::now() + timings_.keepalive_interval;
}

void ActorCore::authenticate(const AuthMethod& method, const std::string& label,
                             CompletionPtr<Result<void>> done) {
  // Password and key-file methods run here on the actor thread; agent authentication comes through
  // authenticate_agent.
  Result<void> result = std::visit(
      [&](const auto& auth) -> Result<void> {
        using Auth = std::decay_t<decltype(auth)>;
        if constexpr (std::is_same_v<Auth, PasswordAuth>) {
          return run_password(auth, label);
        } else if constexpr (std::is_same_v<Auth, KeyFileAuth>) {
          return run_key_file(auth, label);
        } else {
          // The agent's identities are listed before the actor is asked (authenticate_agent).
          return unexpected(label + ": agent authentication failed: the agent was not asked");
        }
      },
      method);
  done->complete(std::move(result));
  // Keepalives count from the end of authentication.
  next_keepalive_ = Clock::now() + timings_.keepalive_interval;
}

// ---------------------------------------------------------------- the loop

int ActorCore::on_wake(socket_t, int, void* self) {
  auto* core = static_cast<ActorCore*>(self);
  core->wake_->drain();
  core->woken_ = true;  // commands run from the loop, never inside a libssh call
  return 0;             // -1 would leave the eventfd out of every later poll
}

// Wakes for the earliest of the next keepalive, the disconnect deadline if one was asked, and any
// bridge's open deadline. The wait never exceeds one second, and is zero after a wake. Example:
// keepalive due in 2500 ms gives 1000; a bridge opening with 40 ms left gives 40.
int ActorCore::poll_timeout_ms() const {
  if (woken_) return 0;
  auto wake_at =
      disconnect_asked_ ? std::min(next_keepalive_, disconnect_deadline_) : next_keepalive_;
  for (const auto& [id, bridge] : bridges_) {
    if (bridge->opening) wake_at = std::min(wake_at, bridge->open_deadline);
  }
  return ms_until(wake_at, 1000);
}

void ActorCore::loop(const std::stop_token& stop) {
  // Packet counters let keepalive and read_data tell whether any packet came in or went out.
  ssh_set_counters(session_, nullptr, &raw_counter_);
  next_keepalive_ = Clock::now() + timings_.keepalive_interval;
  while (!ended_) {
    if (stop.stop_requested()) {
      end(std::string(kTransportClosed));
      return;
    }
    ssh_event_dopoll(event_, poll_timeout_ms());
    // Cleared before commands and channels run, so a pump that sets woken_ again (data still
    // buffered) makes the next poll return at once.
    woken_ = false;
    run_commands();
    if (ended_) return;
    // A requested disconnect waits until the tunnels drain, but never past disconnect_grace.
    if (disconnect_asked_ && (tunnels_drained() || Clock::now() >= disconnect_deadline_)) {
      end("disconnected by client");
      return;
    }
    // Checked after the commands, so a command's own failure reason is recorded before a generic
    // lost-connection text.
    if (ssh_is_connected(session_) == 0) {
      end(session_error());
      return;
    }
    pump_channels();
    pump_bridges();
    keepalive(Clock::now());
  }
}

// Stops at the first command that ended the session. The rest of the batch are destroyed with the
// taken deque, which answers their callers as end describes.
void ActorCore::run_commands() {
  for (ActorCommand& command : commands_.take_all()) {
    command(*this);
    if (ended_) return;
  }
}

// Example with keepalive_max_unanswered 3: the first due tick sends a keepalive. Each later tick
// with no packet received since the previous send adds one to the count, and the third silent tick
// in a row ends the session, about three intervals after the last packet.
void ActorCore::keepalive(Clock::time_point now) {
  if (now < next_keepalive_) return;
  next_keepalive_ = now + timings_.keepalive_interval;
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
  if (raw_counter_.out_packets == sent_before) ssh_send_keepalive(session_);
  // The current received-packet count is the baseline the next tick compares against.
  keepalive_pending_ = true;
  keepalive_in_packets_ = raw_counter_.in_packets;
}

// Only records the request; the loop ends the session once tunnels drain or the grace passes, and
// run answers done after libssh is released.
void ActorCore::disconnect(std::string description, CompletionPtr<bool> done) {
  disconnect_message_ = std::move(description);
  disconnect_asked_ = true;
  disconnected_ = std::move(done);
  disconnect_deadline_ = Clock::now() + timings_.disconnect_grace;
}

// ---------------------------------------------------------------- channels

void ActorCore::on_exit_status(ssh_session, ssh_channel, int status, void* self) {
  // These callbacks only store facts on the channel record; pump_channel passes them on after all
  // buffered data, in a fixed order.
  static_cast<Channel*>(self)->exit_status = static_cast<std::uint32_t>(status);
}

void ActorCore::on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*,
                               const char*, void* self) {
  static_cast<Channel*>(self)->exit_signal = signal != nullptr ? signal : "";
}

void ActorCore::on_eof(ssh_session, ssh_channel, void* self) {
  static_cast<Channel*>(self)->remote_eof = true;
}

void ActorCore::on_close(ssh_session, ssh_channel, void* self) {
  auto* channel = static_cast<Channel*>(self);
  channel->remote_eof = true;
  channel->remote_closed = true;
}

// The id is taken even when ssh_channel_new fails, so ids are never reused within a session.
void ActorCore::open_channel(CompletionPtr<Result<SshChannel>> done) {
  auto channel = std::make_unique<Channel>();
  channel->id = next_channel_id_++;
  channel->handle = ssh_channel_new(session_);
  if (channel->handle == nullptr) {
    done->complete(unexpected(session_error()));
    return;
  }
  // Channel records sit behind unique_ptr, so the userdata pointer given to libssh stays valid
  // while the map rehashes.
  channel->callbacks.userdata = channel.get();
  channel->callbacks.channel_exit_status_function = &ActorCore::on_exit_status;
  channel->callbacks.channel_exit_signal_function = &ActorCore::on_exit_signal;
  channel->callbacks.channel_eof_function = &ActorCore::on_eof;
  channel->callbacks.channel_close_function = &ActorCore::on_close;
  ssh_callbacks_init(&channel->callbacks);
  ssh_set_channel_callbacks(channel->handle, &channel->callbacks);
  // The reader's poke holds only a weak pointer, so a queue outliving the actor never keeps the
  // eventfd open and never signals a closed one.
  std::weak_ptr<Wakeup> wake = wake_;
  channel->queue = std::make_shared<ChannelQueue>(timings_.channel_queue_messages, [wake] {
    if (auto alive = wake.lock()) alive->signal();
  });
  channel->opening = std::move(done);
  const std::uint64_t id = channel->id;
  channels_.emplace(id, std::move(channel));
  // The first call sends the open; the loop calls again until the server answers.
  pump_channel(*channels_.at(id));
}

// Unknown or released channels fail at once; otherwise the request joins the queue, and is tried
// now and again on each pump.
void ActorCore::channel_request(std::uint64_t id, ChannelRequest request,
                                CompletionPtr<Result<void>> done) {
  auto found = channels_.find(id);
  if (found == channels_.end() || found->second->handle == nullptr) {
    done->complete(unexpected(std::string("ssh channel closed")));
    return;
  }
  found->second->requests.push_back({std::move(request), std::move(done)});
  advance_requests(*found->second);
}

// Writes queue in order; a pending EOF is sent only after the writes queued before it.
void ActorCore::channel_write(std::uint64_t id, std::string bytes, bool eof,
                              CompletionPtr<Result<void>> done) {
  auto found = channels_.find(id);
  if (found == channels_.end() || found->second->handle == nullptr) {
    done->complete(unexpected(std::string("ssh channel closed")));
    return;
  }
  found->second->writes.push_back({std::move(bytes), 0, eof, std::move(done)});
  advance_writes(*found->second);
}

// libssh keeps a freed channel until the server's CLOSE arrives and may still call its
// callbacks; they point at our record, which goes now.
void ActorCore::release_channel(Channel& channel, bool send_close) {
  if (channel.handle == nullptr) return;
  // Callbacks are detached before the free so libssh cannot call into this record after it is
  // gone.
  ssh_remove_channel_callbacks(channel.handle, &channel.callbacks);
  if (send_close) ssh_channel_close(channel.handle);  // EOF and CLOSE
  ssh_channel_free(channel.handle);
  channel.handle = nullptr;
}

// Called by the channel's user: sends EOF and CLOSE, fails what is still pending and forgets the
// record; an unknown id is ignored.
void ActorCore::channel_close(std::uint64_t id) {
  auto found = channels_.find(id);
  if (found == channels_.end()) return;
  Channel& channel = *found->second;
  release_channel(channel, true);
  finish_channel(channel, "ssh channel closed");
  channels_.erase(found);
}

// Fails every pending open, request and write with the reason. The held message gets one last
// push, which is dropped if the queue is still full, then the queue is finished so its reader sees
// the end.
void ActorCore::finish_channel(Channel& channel, std::string_view reason) {
  const std::string text(reason);
  if (channel.opening) channel.opening->complete(unexpected(text));
  channel.opening.reset();
  for (auto& request : channel.requests) request.done->complete(unexpected(text));
  channel.requests.clear();
  for (auto& write : channel.writes) write.done->complete(unexpected(text));
  channel.writes.clear();
  if (channel.held) channel.queue->try_push(*channel.held);
  channel.held.reset();
  channel.queue->finish();
}

// Drops each record whose pump reports the channel gone.
void ActorCore::pump_channels() {
  for (auto it = channels_.begin(); it != channels_.end();) {
    if (pump_channel(*it->second)) {
      ++it;
      continue;
    }
    it = channels_.erase(it);
  }
}

// Returns false once the channel is gone, so the caller erases it. Each turn it retries the open,
// advances requests and writes, reads data, then delivers exit status, exit signal, EOF and CLOSE
// in that order. Each fact goes out once; a full queue stops the turn and the next one resumes at
// the same step.
bool ActorCore::pump_channel(Channel& channel) {
  if (channel.handle == nullptr) return false;
  if (channel.opening) {
    const int rc = ssh_channel_open_session(channel.handle);
    if (rc == SSH_AGAIN) return true;
    if (rc != SSH_OK) {
      // Read the reason at once: the session keeps only the latest error.
      channel.opening->complete(unexpected(session_error()));
      channel.opening.reset();
      release_channel(channel, false);
      channel.queue->finish();
      return false;
    }
    // The SshChannel handle shares the actor core and this channel's queue.
    channel.opening->complete(SshChannel(shared_from_this(), channel.id, channel.queue));
    channel.opening.reset();
  }
  advance_requests(channel);
  advance_writes(channel);
  switch (read_data(channel)) {
    case ReadState::kBlocked:
      return true;  // the reader is behind: try again when it pokes
    case ReadState::kMore:
      woken_ = true;  // buffered data left: poll without waiting and read on
      return true;
    case ReadState::kDrained:
      break;
  }

  // Everything read so far has been passed on; now the facts that followed it.
  if (!(channel.remote_eof || channel.remote_closed)) return true;
  if (channel.exit_status && !channel.status_passed) {
    if (!deliver(channel, {ChannelMessage::Kind::kExitStatus, {}, *channel.exit_status, {}}))
      return true;
    channel.status_passed = true;
  }
  if (channel.exit_signal && !channel.signal_passed) {
    if (!deliver(channel, {ChannelMessage::Kind::kExitSignal, {}, 0, *channel.exit_signal}))
      return true;
    channel.signal_passed = true;
  }
  if (!channel.eof_passed) {
    if (!deliver(channel, {ChannelMessage::Kind::kEof, {}, 0, {}})) return true;
    channel.eof_passed = true;
  }
  // EOF alone keeps the channel open: the local side may still write.
  if (!channel.remote_closed) return true;
  if (!deliver(channel, {ChannelMessage::Kind::kClose, {}, 0, {}})) return true;
  // Answer the server's CLOSE with ours and forget the channel; its user sees the end.
  release_channel(channel, true);
  finish_channel(channel, "ssh channel closed");
  return false;
}

// At most one message is held back. The held one must go first, so order is kept even when the
// queue fills mid-stream.
bool ActorCore::deliver(Channel& channel, ChannelMessage message) {
  if (channel.held) {
    if (!channel.queue->try_push(*channel.held)) return false;
    channel.held.reset();
  }
  if (channel.queue->try_push(message)) return true;
  channel.held = std::move(message);
  return false;
}

// Reads stream 0 (data) then stream 1 (extended data), each up to 16 reads of 64 KiB (1 MiB) per
// turn. kBlocked means the reader's queue is full, kMore means libssh still has input, and
// kDrained means nothing is left for now.
ActorCore::ReadState ActorCore::read_data(Channel& channel) {
  if (channel.held) {
    if (!channel.queue->try_push(*channel.held)) return ReadState::kBlocked;
    channel.held.reset();
  }
  for (int stream = 0; stream < 2; ++stream) {
    // Bounded per turn, so one busy channel cannot starve the others or the commands.
    for (int round = 0; round < 16; ++round) {
      const int n =
          ssh_channel_read_nonblocking(channel.handle, read_buffer_.data(),
                                       static_cast<std::uint32_t>(read_buffer_.size()), stream);
      // A zero or negative count ends this stream's reads for this turn.
      if (n <= 0) break;  // empty, end of file, or an error the loop notices as a lost transport
      ChannelMessage message{
          stream == 0 ? ChannelMessage::Kind::kData : ChannelMessage::Kind::kExtendedData,
          std::string(read_buffer_.data(), static_cast<std::size_t>(n)),
          0,
          {}};
      if (!deliver(channel, std::move(message))) return ReadState::kBlocked;
    }
  }
  // ssh_channel_poll may itself take in packets: data for the other stream, or the last
  // data, EOF and CLOSE of a command all at once. Empty counts only when no packet came in
  // while looking.
  const std::uint64_t packets_before = raw_counter_.in_packets;
  const bool empty =
      ssh_channel_poll(channel.handle, 0) <= 0 && ssh_channel_poll(channel.handle, 1) <= 0;
  if (!empty || raw_counter_.in_packets != packets_before) return ReadState::kMore;
  return ReadState::kDrained;
}

// Sends the queued channel requests in order, starting only after the open finished, and completes
// each with libssh's result. It returns false while a request is still waiting for the server.
bool ActorCore::advance_requests(Channel& channel) {
  while (!channel.requests.empty() && channel.handle != nullptr && !channel.opening) {
    PendingRequest& pending = channel.requests.front();
    const ChannelRequest& request = pending.request;
    int rc = SSH_ERROR;
    switch (request.kind) {
      case ChannelRequest::Kind::kExec:
        rc = ssh_channel_request_exec(channel.handle, request.text.c_str());
        break;
      case ChannelRequest::Kind::kPty:
        rc = ssh_channel_request_pty_size(channel.handle, request.text.c_str(), request.cols,
                                          request.rows);
        break;
      case ChannelRequest::Kind::kShell:
        rc = ssh_channel_request_shell(channel.handle);
        break;
      case ChannelRequest::Kind::kWindowChange:
        rc = ssh_channel_change_pty_size(channel.handle, request.cols, request.rows);
        break;
      case ChannelRequest::Kind::kAuthAgent:
        // libssh sends it without asking for a reply: done once it went out.
        rc = ssh_channel_request_auth_agent(channel.handle);
        break;
    }
    if (rc == SSH_AGAIN) return false;  // one request at a time: the rest wait for its answer
    if (rc == SSH_OK) {
      pending.done->complete({});
    } else {
      pending.done->complete(unexpected(session_error()));
    }
    channel.requests.pop_front();
  }
  return true;
}

// Sends queued writes in pieces of at most min(left, window, 32 KiB), and only while libssh holds
// no unsent output. Example: a 100 KiB write with a 50 KiB window sends 32 KiB, then 18 KiB if the
// first piece was flushed, then waits for a window adjust. An empty data write completes at once.
void ActorCore::advance_writes(Channel& channel) {
  while (!channel.writes.empty() && channel.handle != nullptr && !channel.opening) {
    if ((ssh_get_status(session_) & SSH_WRITE_PENDING) != 0) return;
    PendingWrite& pending = channel.writes.front();
    if (pending.eof) {
      // SSH_AGAIN from send_eof is counted as sent; only SSH_ERROR fails the write.
      if (ssh_channel_send_eof(channel.handle) == SSH_ERROR) {
        pending.done->complete(unexpected(session_error()));
      } else {
        pending.done->complete({});
      }
      channel.writes.pop_front();
      continue;
    }
    const std::size_t left = pending.bytes.size() - pending.offset;
    const std::size_t window = ssh_channel_window_size(channel.handle);
    const std::size_t n = std::min({left, window, kWriteChunk});
    if (n == 0 && left != 0) return;  // the server's window is shut; its adjust wakes the poll
    if (n > 0) {
      const int written = ssh_channel_write(channel.handle, pending.bytes.data() + pending.offset,
                                            static_cast<std::uint32_t>(n));
      if (written < 0) {
        pending.done->complete(unexpected(session_error()));
        channel.writes.pop_front();
        continue;
      }
      // A short write keeps the remainder at offset for the next pass.
      pending.offset += static_cast<std::size_t>(written);
    }
    if (pending.offset < pending.bytes.size()) continue;
    pending.done->complete({});
    channel.writes.pop_front();
  }
}

// ---------------------------------------------------------------- SessionActor

SessionActor::SessionActor(std::shared_ptr<ActorCore> core, std::jthread thread)
    : core_(std::move(core)), thread_(std::move(thread)) {}

SessionActor::~SessionActor() { stop(); }

// Asks the loop to stop and signals the eventfd, so a poll waiting up to one second returns at
// once. On the actor thread itself, joining would wait on its own thread, so that thread is
// detached instead.
void SessionActor::stop() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  core_->wakeup()->signal();
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
    return;
  }
  thread_.join();
}

asio::awaitable<Result<std::unique_ptr<SessionActor>>> SessionActor::connect(
    ConnectTarget target, std::shared_ptr<HostKeyVerifier> verifier, SessionTimings timings,
    std::stop_token cancel) {
  // Named first: g++ 12 may destroy the temporaries of a co_await expression twice.
  auto core = std::make_shared<ActorCore>(std::move(target), std::move(verifier), timings);
  auto starting = start(std::move(core), std::move(cancel));
  co_return co_await std::move(starting);
}

asio::awaitable<Result<std::unique_ptr<SessionActor>>> SessionActor::connect_through(
    int tunnel_fd, std::string via, ConnectTarget target, std::shared_ptr<HostKeyVerifier> verifier,
    SessionTimings timings, std::stop_token cancel) {
  auto core = std::make_shared<ActorCore>(std::move(target), std::move(verifier), timings);
  core->use_tunnel(tunnel_fd, std::move(via));
  auto starting = start(std::move(core), std::move(cancel));
  co_return co_await std::move(starting);
}

asio::awaitable<Result<std::unique_ptr<SessionActor>>> SessionActor::connect_over_hop(
    UniqueFd tunnel, std::string hop_label, ConnectTarget target,
    std::shared_ptr<HostKeyVerifier> verifier, SessionTimings timings, std::stop_token cancel) {
  auto core = std::make_shared<ActorCore>(std::move(target), std::move(verifier), timings);
  core->use_jump_tunnel(tunnel.release(), std::move(hop_label));
  auto starting = start(std::move(core), std::move(cancel));
  co_return co_await std::move(starting);
}

// The thread starts inside the suspension callback, so done exists before run can complete it. The
// actor is built even on failure, so its destructor stops and joins the thread.
asio::awaitable<Result<std::unique_ptr<SessionActor>>> SessionActor::start(
    std::shared_ptr<ActorCore> core, std::stop_token cancel) {
  std::jthread thread;
  auto start = [&](CompletionPtr<Result<void>> done) {
    thread = std::jthread([core, done = std::move(done), cancel](std::stop_token own) mutable {
      // Either stop ends the attempt: the actor's own (its handle went away) or the caller's.
      std::stop_source both;
      std::stop_callback on_own(own, [&] { both.request_stop(); });
      std::stop_callback on_cancel(cancel, [&] { both.request_stop(); });
      core->run(both.get_token(), std::move(done));
    });
  };
  Result<void> abandoned = closed_answer<Result<void>>();
  Result<void> connected =
      co_await suspend_until<Result<void>>(std::move(abandoned), std::move(start));
  auto actor = std::unique_ptr<SessionActor>(new SessionActor(core, std::move(thread)));
  if (!connected) co_return unexpected(std::move(connected).error());
  co_return actor;
}

asio::awaitable<Result<void>> SessionActor::authenticate(AuthMethod method, std::string label) {
  // The agent path lists identities on the caller's side before the actor is asked.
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
  // The identities are listed over the agent connection before the filter takes over its handle.
  auto connected = co_await connect_ssh_agent();
  if (!connected) co_return unexpected(label + ": " + connected.error());
  auto listing = list_agent_identities(**connected);
  auto identities = co_await std::move(listing);
  if (!identities) co_return unexpected(label + ": " + identities.error());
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
  // The deadline is fixed at call time, so time spent waiting in the command queue counts against
  // the limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto request = [host = std::move(host), port, deadline](
                     ActorCore& core, CompletionPtr<Result<UniqueFd>> done) mutable {
    core.open_tunnel(std::move(host), port, deadline, std::move(done));
  };
  co_return co_await core_->call<Result<UniqueFd>>(std::move(request));
}

// Returns once run has released libssh, so the disconnect has gone out before the caller resumes.
asio::awaitable<void> SessionActor::disconnect(std::string description) {
  auto request = [description = std::move(description)](ActorCore& core,
                                                        CompletionPtr<bool> done) mutable {
    core.disconnect(std::move(description), std::move(done));
  };
  co_await core_->call<bool>(std::move(request));
}

std::shared_ptr<HandlerSlot> SessionActor::handler_slot() const { return core_->handler_slot(); }

// True once end has run, whether from a failure, a stop or a disconnect.
bool SessionActor::transport_closed() const { return core_->ended(); }

std::string SessionActor::transport_error() const { return core_->end_reason(); }

}  // namespace ombrel::ssh
