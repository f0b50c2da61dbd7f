#pragma once

// The one-shot slot on which a sidecar call waits for its reply. Closing it without a value
// is how a stopped sidecar fails every call still waiting; expiring it is how the call's time
// limit ends it. The waiting call holds no thread, and whoever settles the slot on one of the
// runtime's workers (the reader with the reply, the deadline sweep) resumes the call right
// there instead of waking another worker for it.

#include <memory>
#include <mutex>
#include <optional>

#include <asio/awaitable.hpp>

#include "base/json.hpp"

namespace ombrel::plugins {

enum class ReplyWait { kReplied, kClosed, kTimedOut };

class ReplySlot {
 public:
  ReplySlot() = default;
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  ~ReplySlot();

  // The first of fulfil/close/expire wins; later ones change nothing.
  void fulfil(Json reply);
  void close();
  void expire();

  // Waits until the slot is settled; on kReplied `out` holds the reply. Once per slot.
  asio::awaitable<ReplyWait> wait(Json& out);

 private:
  // The parked completion of the waiting call, whatever its handler's type.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(ReplyWait outcome) = 0;
  };
  template <class Handler>
  struct WaiterOf;

  template <class Handler>
  void park(Handler handler);
  void settle(ReplyWait outcome, std::optional<Json> reply);

  std::mutex mutex_;
  std::optional<ReplyWait> outcome_;
  std::optional<Json> value_;
  std::unique_ptr<Waiter> waiter_;
};

}  // namespace ombrel::plugins
