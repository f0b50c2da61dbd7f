#pragma once

// A channel joined to a local socket on its actor's thread: a jump hop's direct-tcpip channel
// with one end of a socket pair, an agent channel the server opened with a connection to
// the local agent, or a port forward's channel with its client's or target's connection. Bytes are
// copied both ways, each end's end of stream is passed on, and neither side is read while the other
// cannot take more. It is stepped only when it has work (channel_work.hpp): its channel or its
// socket became ready, or it waits for the server.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"
#include "base/unique_function.hpp"
#include "ssh/actor/channel_work.hpp"
#include "ssh/actor/completion.hpp"
#include "ssh/actor/permit_pool.hpp"
#include "ssh/actor/session_io.hpp"
#include "ssh/agent/agent_forwarding.hpp"

namespace ombrel::ssh {

// A forward reads its socket in pieces of this size: a whole packet of the channel's largest
// size, since each read goes out as one packet and 8 KiB pieces cost about a third of the
// forward's throughput.
inline constexpr std::size_t kForwardReadSize = 32768;

class ActorBridge {
 public:
  // `fd` is ours and non-blocking; `sockets` is the actor's epoll set of bridge sockets,
  // which outlives the bridge and reports `id` when fd is ready.
  ActorBridge(std::uint64_t id, ssh_channel handle, UniqueFd fd, int sockets, ChannelWork& work);
  ~ActorBridge();
  ActorBridge(const ActorBridge&) = delete;
  ActorBridge& operator=(const ActorBridge&) = delete;

  std::uint64_t id() const { return id_; }

  // A tunnel: the first step sends the open; `done` gets `far_end` once the server confirms
  // it, or the refusal, or kTunnelOpenTimedOut after `deadline`.
  void start_tunnel_open(std::string host, std::uint16_t port,
                         std::chrono::steady_clock::time_point deadline, UniqueFd far_end,
                         CompletionPtr<Result<UniqueFd>> done);
  // A forward's connection: the first step sends the open; once the server confirms it,
  // `greeting` goes to the socket ahead of anything the server sends, and `done` succeeds.
  // A forward's bridge ends at its next step after `stop`, and reads its socket in pieces of
  // kForwardReadSize.
  void start_forward_open(std::string host, std::uint16_t port,
                          std::chrono::steady_clock::time_point deadline, std::stop_token stop,
                          std::string greeting, CompletionPtr<Result<void>> done);
  // A forwarded-tcpip channel the server opened and we accepted: it waits, the server held
  // back by the window, until attach_socket gives it the connection to the forward's target.
  void adopt_forwarded(std::stop_token stop);
  void attach_socket(UniqueFd fd);
  // An agent connection the server opened (libssh confirms it): it ends with `watch`'s
  // `epoch`, and holds `permit` while it lives.
  void adopt_agent(std::shared_ptr<AgentForwardWatch> watch, std::uint64_t epoch, Permit permit);

  StepOutcome step(const SessionIo& io);
  // When the server does not answer its open in time: the caller's next poll ends by then.
  bool opening() const { return static_cast<bool>(on_opened_); }
  std::chrono::steady_clock::time_point open_deadline() const { return open_deadline_; }
  // An open that the ended session will never answer.
  void abandon_open(std::string_view reason);
  // Whether a disconnect may go out: a tunnel has passed on what the next hop sent before
  // it ended (that hop's disconnect), and the server at the far end has hung up.
  bool drained(const SessionIo& io) const;
  // `session_ended`: the channel's close is not sent, there is nobody to take it.
  void release(bool session_ended);

 private:
  bool advance_tunnel_open(const SessionIo& io);
  // True when it read a full turn's worth and more may be buffered.
  bool channel_to_fd(const SessionIo& io);
  void fd_to_channel(const SessionIo& io);
  // False when the socket cannot be watched: unwatched, the bridge would never wake again.
  bool watch_fd(std::uint32_t events);

  static int on_data(ssh_session, ssh_channel, void*, std::uint32_t, int, void* self);
  static void on_eof(ssh_session, ssh_channel, void* self);
  static void on_close(ssh_session, ssh_channel, void* self);

  const std::uint64_t id_;
  ssh_channel handle_;
  ssh_channel_callbacks_struct callbacks_{};
  const int sockets_;
  ChannelWork& work_;
  UniqueFd fd_;
  std::uint32_t watched_ = 0;  // the epoll events watched on fd_
  // Set until the server answers the open of a tunnel or forward: told the refusal, or
  // null once it is open.
  UniqueFunction<void(const std::string* refusal)> on_opened_;
  std::string open_host_;
  std::uint16_t open_port_ = 0;
  std::chrono::steady_clock::time_point open_deadline_;
  bool carries_hop_ = false;  // a jump tunnel: the disconnect waits for it to drain
  std::optional<std::stop_token> stop_;
  std::size_t read_size_;
  bool opened_ = false;  // the channel is open on both sides: its close must be sent
  std::string to_fd_;    // read from the channel, not yet written to fd
  std::size_t to_fd_done_ = 0;
  std::string to_channel_;  // read from fd, not yet written to the channel
  std::size_t to_channel_done_ = 0;
  bool fd_eof_ = false;
  bool eof_sent_ = false;
  bool remote_eof_ = false;
  bool remote_closed_ = false;
  bool fd_shut_ = false;
  bool failed_ = false;
  std::shared_ptr<AgentForwardWatch> agent_watch_;
  std::uint64_t agent_epoch_ = 0;
  Permit agent_permit_;
};

}  // namespace ombrel::ssh
