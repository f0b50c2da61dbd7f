#include "transfers/task_notifier.hpp"

#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel::transfers {
namespace {

// A free function, not a capturing lambda: the spawned frame then owns the timer itself.
asio::awaitable<void> wait_on(std::shared_ptr<asio::steady_timer> timer) {
  co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

}  // namespace

void TaskNotifier::notify() {
  std::lock_guard lock(mutex_);
  signalled_ = true;
  if (wake_) wake_();
}

bool TaskNotifier::take_locked() {
  const bool taken = signalled_;
  signalled_ = false;
  return taken;
}

asio::awaitable<bool> TaskNotifier::wait_for(std::chrono::milliseconds limit) {
  // The timer lives on a strand and only that strand touches it, so a wake from another
  // thread never races the wait it ends. A wake moves the expiry into the past rather than
  // cancelling: one that reaches the strand before the wait has begun then ends the wait at
  // once instead of being lost for the rest of `limit` (an hour for an idle folder pool).
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto timer = std::make_shared<asio::steady_timer>(strand, limit);
  {
    std::lock_guard lock(mutex_);
    if (take_locked()) co_return true;
    wake_ = [timer] {
      asio::post(timer->get_executor(),
                 [timer] { timer->expires_at(asio::steady_timer::time_point::min()); });
    };
  }
  co_await asio::co_spawn(strand, wait_on(timer), asio::use_awaitable);
  std::lock_guard lock(mutex_);
  wake_ = nullptr;
  co_return take_locked();
}

}  // namespace ombrel::transfers
