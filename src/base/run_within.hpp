#pragma once

// Bounding an asynchronous step by a time limit: the step and a timer race, and whichever
// loses is cancelled and awaited. The step must report its failures as values and give up
// promptly when cancelled (socket and timer operations do).
//
// The race runs on a strand of the caller's executor: asio's parallel group, which the
// awaitable operators build on, is not safe when its branches complete on different threads
// of a multi-threaded io_context (a branch's cancellation slot can be set up while the other
// branch's completion frees it).
//
// The race itself is compiled once (run_within.cpp) on a step without a value: the parallel
// group is the heaviest template the core would otherwise instantiate for every step type.

#include <chrono>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>

namespace ombrel {

namespace run_within_detail {
// True when `step` finished before `limit` passed.
asio::awaitable<bool> finishes_within(std::chrono::milliseconds limit, asio::awaitable<void> step);

// The step's value goes to `result`, which lives in the frame awaiting the race: the race
// awaits the loser too, so the step never outlives it.
template <class T>
asio::awaitable<void> keep_result(asio::awaitable<T> step, std::optional<T>& result) {
  result.emplace(co_await std::move(step));
}
}  // namespace run_within_detail

// The step's value, or nothing when `limit` passed first.
template <class T>
asio::awaitable<std::optional<T>> run_within(std::chrono::milliseconds limit,
                                             asio::awaitable<T> step) {
  std::optional<T> result;
  const bool finished = co_await run_within_detail::finishes_within(
      limit, run_within_detail::keep_result(std::move(step), result));
  if (!finished) co_return std::nullopt;
  co_return result;
}

}  // namespace ombrel
