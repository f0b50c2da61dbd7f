#pragma once

// Bounding an asynchronous step by a time limit: the step and a timer race, and whichever
// loses is cancelled and awaited. The step must report its failures as values and give up
// promptly when cancelled (socket and timer operations do).

#include <chrono>
#include <optional>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel {

namespace run_within_detail {
inline asio::awaitable<void> expire_after(std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}
}  // namespace run_within_detail

// The step's value, or nothing when `limit` passed first.
template <class T>
asio::awaitable<std::optional<T>> run_within(std::chrono::milliseconds limit,
                                             asio::awaitable<T> step) {
  using namespace asio::experimental::awaitable_operators;
  auto timer = run_within_detail::expire_after(limit);
  auto race = std::move(step) || std::move(timer);
  auto outcome = co_await std::move(race);
  if (outcome.index() == 0) co_return std::optional<T>(std::move(std::get<0>(outcome)));
  co_return std::nullopt;
}

}  // namespace ombrel
