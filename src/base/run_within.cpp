/*
 * Races a step against a steady timer with asio's || operator. The race runs in a coroutine
 * spawned on a new strand of the caller's executor, and the result says whether the step won.
 */
#include "base/run_within.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel::run_within_detail {
namespace {

asio::awaitable<void> expire_after(std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // as_tuple keeps the timer's cancellation from throwing when the step finishes first.
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

asio::awaitable<bool> race(asio::awaitable<void> step, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  const auto outcome = co_await (std::move(step) || expire_after(limit));
  // Variant index 0 is the step's branch; the timer winning gives index 1.
  co_return outcome.index() == 0;
}

}  // namespace

asio::awaitable<bool> finishes_within(std::chrono::milliseconds limit, asio::awaitable<void> step) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, race(std::move(step), limit), asio::use_awaitable);
}

}  // namespace ombrel::run_within_detail
