#include "plugins/reply_slot.hpp"

#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel::plugins {

template <class Handler>
struct ReplySlot::WaiterOf final : Waiter {
  explicit WaiterOf(Handler h) : handler(std::move(h)) {}
  // On a thread of the handler's own executor the call resumes in place; elsewhere (a kill on
  // the blocking pool) it is queued to its executor.
  void complete(ReplyWait outcome) override {
    auto executor = asio::get_associated_executor(handler);
    asio::dispatch(executor, [h = std::move(handler), outcome]() mutable { std::move(h)(outcome); });
  }
  Handler handler;
};

// A slot dropped with a call still parked (the runtime shutting down) drops the call with it.
ReplySlot::~ReplySlot() = default;

void ReplySlot::fulfil(Json reply) { settle(ReplyWait::kReplied, std::move(reply)); }
void ReplySlot::close() { settle(ReplyWait::kClosed, std::nullopt); }
void ReplySlot::expire() { settle(ReplyWait::kTimedOut, std::nullopt); }

void ReplySlot::settle(ReplyWait outcome, std::optional<Json> reply) {
  std::unique_ptr<Waiter> waiter;
  {
    std::lock_guard lock(mutex_);
    if (outcome_) return;
    outcome_ = outcome;
    value_ = std::move(reply);
    waiter = std::move(waiter_);
  }
  // Outside the lock: the resumed call takes it again.
  if (waiter) waiter->complete(outcome);
}

template <class Handler>
void ReplySlot::park(Handler handler) {
  std::unique_lock lock(mutex_);
  if (!outcome_) {
    waiter_ = std::make_unique<WaiterOf<Handler>>(std::move(handler));
    return;
  }
  // Settled before the call began to wait: completing inside the initiation would resume the
  // coroutine before it finished suspending, so the completion is queued.
  const ReplyWait outcome = *outcome_;
  lock.unlock();
  auto executor = asio::get_associated_executor(handler);
  asio::post(executor, [h = std::move(handler), outcome]() mutable { std::move(h)(outcome); });
}

asio::awaitable<ReplyWait> ReplySlot::wait(Json& out) {
  auto initiation = [this](auto handler) { park(std::move(handler)); };
  const ReplyWait outcome = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(ReplyWait)>(
      initiation, asio::use_awaitable);
  if (outcome == ReplyWait::kReplied) {
    std::lock_guard lock(mutex_);
    out = std::move(*value_);
    value_.reset();
  }
  co_return outcome;
}

}  // namespace ombrel::plugins
