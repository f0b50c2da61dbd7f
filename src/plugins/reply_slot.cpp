#include "plugins/reply_slot.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel::plugins {

ReplySlot::ReplySlot(const asio::any_io_executor& executor) : settled_(executor, 1) {}

void ReplySlot::fulfil(Json reply) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || value_) return;
    value_ = std::move(reply);
  }
  wake();
}

void ReplySlot::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || value_) return;
    closed_ = true;
  }
  wake();
}

// A full channel already holds a wake-up; the waiter needs only one.
void ReplySlot::wake() { settled_.try_send(asio::error_code{}, true); }

asio::awaitable<ReplyWait> ReplySlot::wait(std::chrono::milliseconds limit, Json& out) {
  // The time limit is one more wake-up; its handler keeps the slot alive until it has run.
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  timer.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (!error) self->wake();
  });
  co_await settled_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  timer.cancel();
  std::lock_guard lock(mutex_);
  if (value_) {
    out = std::move(*value_);
    value_.reset();
    closed_ = true;  // taken: nothing fulfils it again
    co_return ReplyWait::kReplied;
  }
  co_return closed_ ? ReplyWait::kClosed : ReplyWait::kTimedOut;
}

}  // namespace ombrel::plugins
