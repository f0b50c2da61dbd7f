#pragma once

// The command queue of one shell channel: writes and resizes from the commands to the
// channel's pump, each with a one-shot reply, and the request to close, which comes after
// the commands queued before it. Senders wait for room; the pump is its only reader and
// never waits on it: it takes commands whenever it looks, and the queue calls it back when
// something arrives while it waits.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/app_error.hpp"
#include "ssh/actor/bounded_queue.hpp"
#include "ssh/actor/completion.hpp"

namespace ombrel::ssh {

struct ShellCommand {
  enum class Kind { kWrite, kResize, kClose };
  Kind kind = Kind::kWrite;
  std::string bytes;  // kWrite
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  CompletionPtr<Result<void>> reply;  // dropped unanswered: the sender reads "reply dropped"
};

using ShellCommandQueue = BoundedQueue<ShellCommand>;

inline constexpr std::size_t kShellCommandCapacity = 64;

inline std::shared_ptr<ShellCommandQueue> make_shell_command_queue() {
  return std::make_shared<ShellCommandQueue>(kShellCommandCapacity);
}

// Asks the pump to end the channel after the commands already queued. Never waits.
inline void request_shell_close(ShellCommandQueue& commands) {
  commands.push_now(ShellCommand{ShellCommand::Kind::kClose, {}, 0, 0, nullptr});
}

}  // namespace ombrel::ssh
