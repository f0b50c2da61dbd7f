/*
 * The production clock: real monotonic time, and sleeps on an asio timer bound to the awaiting
 * coroutine's executor.
 */
#include "transfers/transfer_clock.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel::transfers {
namespace {

class SteadyTransferClock final : public TransferClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  asio::awaitable<void> sleep_for(std::chrono::nanoseconds duration) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

}  // namespace

std::shared_ptr<TransferClock> steady_transfer_clock() {
  // A function-local static is created once and thread-safely, and every caller shares the same
  // clock.
  static auto clock = std::make_shared<SteadyTransferClock>();
  return clock;
}

}  // namespace ombrel::transfers
