#pragma once

// Bounding an asynchronous step by a time limit: the step and a timer race, and whichever
// loses is cancelled and awaited. The step must report its failures as values and give up
// promptly when cancelled (socket and timer operations do).
//
// The race runs on a strand of the caller's executor: asio's parallel group, which the
// awaitable operators build on, is not safe when its branches complete on different threads
// of a multi-threaded io_context (a branch's cancellation slot can be set up while the other
// branch's completion frees it).

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel {

namespace run_within_detail {
inline asio::awaitable<void> expire_after(std::chrono::milliseconds limit) {
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
}

// Optional rather than the operator's variant: what co_spawn hands back must be default
// constructible.
template <class T>
asio::awaitable<std::optional<T>> race(asio::awaitable<T> step, std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(step) || expire_after(limit));
  if (outcome.index() == 0) co_return std::optional<T>(std::move(std::get<0>(outcome)));
  co_return std::nullopt;
}
}  // namespace run_within_detail

// The step's value, or nothing when `limit` passed first.
template <class T>
asio::awaitable<std::optional<T>> run_within(std::chrono::milliseconds limit,
                                             asio::awaitable<T> step) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, run_within_detail::race<T>(std::move(step), limit),
                                    asio::use_awaitable);
}

}  // namespace ombrel
