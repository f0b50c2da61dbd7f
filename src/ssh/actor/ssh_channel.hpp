#pragma once

// A session channel as its one user sees it. The channel itself lives on the session's
// thread; this handle sends it requests and reads its messages. Moving is allowed, copying
// is not; destroying the handle closes the channel.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/unique_function.hpp"
#include "ssh/actor/channel_queue.hpp"
#include "ssh/actor/completion.hpp"

namespace ombrel::ssh {

class ActorCore;

class SshChannel {
 public:
  SshChannel(std::shared_ptr<ActorCore> core, std::uint64_t id,
             std::shared_ptr<ChannelQueue> queue);
  SshChannel(SshChannel&&) noexcept = default;
  SshChannel& operator=(SshChannel&&) noexcept;
  ~SshChannel();

  // Requests go out one at a time per channel, in the order asked; each waits for the
  // server's answer. A refusal is an error with the SSH library's description.
  asio::awaitable<Result<void>> request_exec(std::string command);
  asio::awaitable<Result<void>> request_pty(std::string term, std::uint16_t cols,
                                            std::uint16_t rows);
  asio::awaitable<Result<void>> request_shell();
  asio::awaitable<Result<void>> change_window(std::uint16_t cols, std::uint16_t rows);
  // OpenSSH's agent-forwarding request. libssh sends it without asking for the server's
  // reply, so success means it went out.
  asio::awaitable<Result<void>> request_agent_forwarding();
  // A subsystem request ("sftp") with want-reply set; done once it was sent, without
  // waiting for the server's answer.
  asio::awaitable<Result<void>> request_subsystem(std::string name);

  // Done when every byte has been handed to the transport (the server's window allowing).
  asio::awaitable<Result<void>> write(std::string bytes);
  asio::awaitable<Result<void>> send_eof();

  // The next message, the end (closed by the server, or its transport gone), kTimedOut when
  // `deadline` passes or kStopped when `stop` is requested first.
  asio::awaitable<Received> receive(
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
      std::stop_token stop = {});

  // The same operations for a user that waits on several things at once: each is handed to
  // the session's thread now, in call order, and `done` is answered when the request above
  // would return ("ssh transport closed" when the session is gone).
  void start_exec(std::string command, CompletionPtr<Result<void>> done);
  void start_shell(CompletionPtr<Result<void>> done);
  void start_window_change(std::uint16_t cols, std::uint16_t rows,
                           CompletionPtr<Result<void>> done);
  void start_write(std::string bytes, CompletionPtr<Result<void>> done);
  // The next message or the end without waiting; nothing when none is there yet, and then
  // `when_ready` runs once, on the session's thread, when one arrives.
  std::optional<Received> try_receive(std::function<void()> when_ready);

  // Asks the server to send `signal` (a name without "SIG", as "TERM") to the command, with
  // no answer asked for; it goes out ahead of a close asked for afterwards. Not sent while
  // another request of the channel waits for its answer. OpenSSH's sshd signals only
  // sessions it runs under privilege separation: not those of root logins.
  void send_signal(std::string signal);

  // Sends the close without waiting. `after_sent` runs once the close has been handed to
  // the transport (at once when the session is gone); it is how a permit follows the channel.
  void close(UniqueFunction<void()> after_sent = {});

  std::uint64_t id() const { return id_; }

 private:
  void submit(UniqueFunction<void(ActorCore&, CompletionPtr<Result<void>>)> operation,
              CompletionPtr<Result<void>> done);

  std::shared_ptr<ActorCore> core_;
  std::uint64_t id_ = 0;
  std::shared_ptr<ChannelQueue> queue_;
};

}  // namespace ombrel::ssh
