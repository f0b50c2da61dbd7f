#pragma once

// The one-shot channel on which a sidecar call waits for its reply. Closing it without a
// value is how a stopped sidecar fails every call still waiting. The waiting call holds no
// thread: the reader that fulfils the slot wakes the call's coroutine on its executor.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "base/json.hpp"

namespace ombrel::plugins {

enum class ReplyWait { kReplied, kClosed, kTimedOut };

class ReplySlot : public std::enable_shared_from_this<ReplySlot> {
 public:
  explicit ReplySlot(const asio::any_io_executor& executor);

  // The first of fulfil/close wins; later ones change nothing.
  void fulfil(Json reply);
  void close();

  // Waits up to `limit`; on kReplied `out` holds the reply. Only for a slot held by a
  // shared_ptr, waited for once.
  asio::awaitable<ReplyWait> wait(std::chrono::milliseconds limit, Json& out);

 private:
  // Wakes the waiter: a single message, held until it waits.
  void wake();

  std::mutex mutex_;
  std::optional<Json> value_;
  bool closed_ = false;
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> settled_;
};

}  // namespace ombrel::plugins
