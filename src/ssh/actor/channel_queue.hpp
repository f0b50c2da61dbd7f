#pragma once

// The bounded queue that carries one channel's messages from the session actor's thread to
// the channel's single reader on the runtime. When it is full the actor stops reading the
// channel, so the SSH window closes and the server stops sending: that is the channel's
// back-pressure. The reader pokes the actor when it makes room again.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/awaitable.hpp>

#include "ssh/actor/channel_message.hpp"
#include "ssh/actor/completion.hpp"

namespace ombrel::ssh {

struct Received {
  enum class Status { kMessage, kEnded, kTimedOut };
  Status status = Status::kEnded;
  ChannelMessage message;
};

class ChannelQueue : public std::enable_shared_from_this<ChannelQueue> {
 public:
  // `on_room` runs (on the reader's thread) when a full queue gets room again.
  ChannelQueue(std::size_t capacity, std::function<void()> on_room)
      : capacity_(capacity), on_room_(std::move(on_room)) {}

  // Actor side. False (and the message untouched) when the queue is full.
  bool try_push(ChannelMessage& message);
  // No messages after those already queued; the reader sees the end after them.
  void finish();

  // Reader side: the next message, the end, or kTimedOut when `deadline` passes first.
  asio::awaitable<Received> receive(
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // The same without waiting, for a reader that waits on several things at once: nothing
  // when the queue is empty, and then `when_ready` runs once, on the actor's thread, when a
  // message arrives or the queue finishes. Not mixed with receive() on one queue.
  std::optional<Received> try_receive(std::function<void()> when_ready);

 private:
  std::optional<Received> take_locked(bool& poke);

  const std::size_t capacity_;
  const std::function<void()> on_room_;
  std::mutex mutex_;
  std::deque<ChannelMessage> messages_;
  bool finished_ = false;
  bool stalled_ = false;
  CompletionPtr<Received> waiter_;
  std::function<void()> when_ready_;
};

}  // namespace ombrel::ssh
