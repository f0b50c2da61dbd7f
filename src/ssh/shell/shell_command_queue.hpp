#pragma once

// The command queue of one shell channel: writes and resizes from the commands to the
// channel's pump, each with a one-shot reply, and the request to close. Bounded: senders
// wait for room. The pump is its only reader and never waits on it; it takes commands
// whenever it looks, and the queue calls it back when something arrives while it waits.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "ssh/actor/completion.hpp"

namespace ombrel::ssh {

struct ShellCommand {
  enum class Kind { kWrite, kResize };
  Kind kind = Kind::kWrite;
  std::string bytes;  // kWrite
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  CompletionPtr<Result<void>> reply;  // dropped unanswered: the sender reads "reply dropped"
};

class ShellCommandQueue {
 public:
  static constexpr std::size_t kCapacity = 64;

  // ---- senders ----
  // Waits until the queue has room; false once the pump no longer takes commands.
  asio::awaitable<bool> wait_for_room();
  // False (the command dropped) once the pump no longer takes commands.
  bool push(ShellCommand command);
  // Asks the pump to end the channel after the commands already queued. Never waits.
  void request_close();

  // ---- the pump ----
  // The next command, or nothing; then `when_ready` runs once (on the sender's thread)
  // when a command or the close request arrives.
  std::optional<ShellCommand> try_pop(std::function<void()> when_ready);
  bool close_requested() const;
  // No more commands; those still queued are given back, to be dropped by the caller.
  std::deque<ShellCommand> close();

 private:
  std::function<void()> take_ready_locked();

  mutable std::mutex mutex_;
  std::deque<ShellCommand> commands_;
  std::vector<CompletionPtr<bool>> room_waiters_;
  std::function<void()> when_ready_;
  bool close_requested_ = false;
  bool closed_ = false;
};

}  // namespace ombrel::ssh
