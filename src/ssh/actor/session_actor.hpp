#pragma once

// One SSH connection and everything on it. libssh is not thread-safe per session, so a
// dedicated thread owns the ssh_session and all its channels; everyone else talks to it
// through its bounded command queue and gets answers as completions on the runtime.
//
// Ownership: a SessionActor is the only handle that keeps the thread alive; destroying it
// stops the thread, which disconnects and frees the session. Channel handles keep the
// shared state alive but not the connection; once the actor has ended, their requests
// fail with "ssh transport closed" and their readers see the end.

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"
#include "ssh/actor/handler_slot.hpp"
#include "ssh/actor/session_timings.hpp"
#include "ssh/actor/ssh_channel.hpp"
#include "ssh/auth_method.hpp"
#include "ssh/host_key_verifier.hpp"

namespace ombrel::ssh {

// The failure of an open_tunnel that the server did not answer in time.
inline constexpr std::string_view kTunnelOpenTimedOut = "channel open timed out";
// The failure of a listen_forward or cancel_forward the server did not answer in time.
inline constexpr std::string_view kGlobalRequestTimedOut = "global request timed out";

struct ConnectTarget {
  std::string host;
  std::uint16_t port = 22;
  std::string user;
};

class SessionActor {
 public:
  // Direct first hop: TCP to each resolved address in turn, TCP no-delay, handshake and the
  // host-key decision, all within timings.connect_limit. The session is not authenticated.
  // `cancel` abandons the attempt (a waiting host-key prompt ends with it).
  static asio::awaitable<Result<std::unique_ptr<SessionActor>>> connect(
      ConnectTarget target, std::shared_ptr<HostKeyVerifier> verifier, SessionTimings timings,
      std::stop_token cancel = {});

  // The same over `tunnel_fd` (owned from here on), a connection to the target already open
  // through the proxy labelled `via` (proxy_tunnel_fd.hpp): the handshake and the host-key
  // decision within timings.connect_limit; failures read "ssh handshake <host>:<port> via
  // <via> ...".
  static asio::awaitable<Result<std::unique_ptr<SessionActor>>> connect_through(
      int tunnel_fd, std::string via, ConnectTarget target,
      std::shared_ptr<HostKeyVerifier> verifier, SessionTimings timings,
      std::stop_token cancel = {});

  // A later hop of a chain over `tunnel`, from the previous hop's open_tunnel: the handshake
  // and the host-key decision within timings.connect_limit; failures read "<hop_label>:
  // handshake timed out" or "<hop_label>: handshake failed: <error>", host-key refusals
  // pass unchanged.
  static asio::awaitable<Result<std::unique_ptr<SessionActor>>> connect_over_hop(
      UniqueFd tunnel, std::string hop_label, ConnectTarget target,
      std::shared_ptr<HostKeyVerifier> verifier, SessionTimings timings,
      std::stop_token cancel = {});

  ~SessionActor();
  SessionActor(const SessionActor&) = delete;
  SessionActor& operator=(const SessionActor&) = delete;

  // Exactly the given method, within timings.auth_limit (for the agent, each identity within
  // timings.agent_identity_limit); `label` opens the error texts.
  asio::awaitable<Result<void>> authenticate(AuthMethod method, std::string label);

  // Opens a "session" channel. A refusal's text is the SSH library's description, which
  // names the RFC 4254 reason: "Channel opening failure: channel <n> error (<reason>) <text>".
  asio::awaitable<Result<SshChannel>> open_session_channel();

  // A direct-tcpip channel to host:port, carried on this session's thread to the returned
  // descriptor (blocking, for the next hop's session), within `limit`. Failures: the SSH
  // library's refusal text, or kTunnelOpenTimedOut.
  asio::awaitable<Result<UniqueFd>> open_tunnel(std::string host, std::uint16_t port,
                                                std::chrono::milliseconds limit);

  // A port forward's connection: a direct-tcpip channel to host:port (originator 127.0.0.1,
  // port 0) joined on this session's thread to `socket`, a connected TCP stream handed over
  // for good. Bytes flow both ways, each side's end of stream passed on by itself; the
  // server's extended data is dropped; the bridge ends at its next step once `stop` is
  // requested. `greeting` reaches the socket before anything the server sends. Failures:
  // the SSH library's refusal text, or kTunnelOpenTimedOut after `limit`.
  asio::awaitable<Result<void>> open_forward(std::string host, std::uint16_t port, UniqueFd socket,
                                             std::chrono::milliseconds limit, std::stop_token stop,
                                             std::string greeting = {});
  // tcpip-forward and cancel-tcpip-forward for address:port (never port 0), answered within
  // `limit` or kGlobalRequestTimedOut.
  asio::awaitable<Result<void>> listen_forward(std::string address, std::uint16_t port,
                                               std::chrono::milliseconds limit);
  asio::awaitable<Result<void>> cancel_forward(std::string address, std::uint16_t port,
                                               std::chrono::milliseconds limit);
  // The target's connection for a forwarded-tcpip channel the session accepted, or an empty
  // descriptor when the target could not be reached (the channel is closed then).
  void attach_forwarded(std::uint64_t bridge_id, UniqueFd socket);

  // Sends the SSH disconnect (reason: by application, with `description`) and ends the
  // thread; every channel's reader sees the end, and so does the next hop of a chain.
  asio::awaitable<void> disconnect(std::string description = "disconnected by client");

  // Where the connection's callbacks look for their session (see handler_slot.hpp).
  std::shared_ptr<HandlerSlot> handler_slot() const;

  // Ends the thread now: the disconnect goes out, channels end, waiting requests fail. The
  // runtime must still be running, as the answers are posted to it. Idempotent.
  void stop();
  // The first half of stop, without waiting: many actors then end side by side.
  void request_stop();

  // True once the transport is gone (lost, keepalives unanswered, or disconnected).
  bool transport_closed() const;
  // Stopped when the transport goes, on the session's thread (its callbacks must only hand
  // work on), or at once in std::stop_callback's constructor when it is already gone.
  std::stop_token transport_token() const;
  // Why the transport ended; empty while it is up.
  std::string transport_error() const;

 private:
  SessionActor(std::shared_ptr<ActorCore> core, std::jthread thread);
  asio::awaitable<Result<void>> authenticate_with_agent(std::string label);
  static asio::awaitable<Result<std::unique_ptr<SessionActor>>> start(
      std::shared_ptr<ActorCore> core, std::stop_token cancel);

  std::shared_ptr<ActorCore> core_;
  std::jthread thread_;
};

}  // namespace ombrel::ssh
