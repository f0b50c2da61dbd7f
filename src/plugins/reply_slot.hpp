#pragma once

// The one-shot channel on which a sidecar call waits for its reply. Closing it without a
// value is how a stopped sidecar fails every call still waiting.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/json.hpp"

namespace ombrel::plugins {

enum class ReplyWait { kReplied, kClosed, kTimedOut };

class ReplySlot {
 public:
  // The first of fulfil/close wins; later ones change nothing.
  void fulfil(Json reply);
  void close();

  // Waits up to `limit`; on kReplied `out` holds the reply.
  ReplyWait wait(std::chrono::milliseconds limit, Json& out);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Json> value_;
  bool closed_ = false;
};

}  // namespace ombrel::plugins
