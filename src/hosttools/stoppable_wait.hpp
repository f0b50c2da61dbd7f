#pragma once

// Waits of the host monitor that end early on a stop token: a sleep, and a step bounded by a
// deadline. Stop tokens rather than asio's cancellation, because the exec layer's waits are
// built on them.

#include <chrono>
#include <optional>
#include <stop_token>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "connections/change_signal.hpp"

namespace ombrel::hosttools {

// False when `stop` ended the sleep.
inline asio::awaitable<bool> sleep_unless_stopped(std::chrono::steady_clock::duration length,
                                                  std::stop_token stop) {
  connections::ChangeSignal never;
  const auto outcome = co_await never.wait(
      std::chrono::steady_clock::now() +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(length),
      std::move(stop));
  co_return outcome == connections::ChangeSignal::Outcome::kTimedOut;
}

// Runs `step` with a stop token that `parent` or the deadline trips; nothing when the
// deadline passed first. `step` must end promptly once its token is stopped.
// `step` is taken by reference and must outlive the wait: g++ 12 destroys a lambda argument
// with captures twice when a coroutine takes it by value. Both branches run on a strand:
// asio's parallel group is not safe when its branches complete on different threads.
template <class T, class Step>
asio::awaitable<std::optional<T>> within_deadline(std::chrono::steady_clock::duration limit,
                                                  std::stop_token parent, const Step& step) {
  using namespace asio::experimental::awaitable_operators;
  std::stop_source step_stop;
  std::stop_source timer_stop;
  const std::stop_callback link(parent, [&step_stop] { step_stop.request_stop(); });
  bool expired = false;
  auto run_step = [&]() -> asio::awaitable<T> {
    T value = co_await step(step_stop.get_token());
    timer_stop.request_stop();
    co_return value;
  };
  auto run_timer = [&]() -> asio::awaitable<void> {
    if (!co_await sleep_unless_stopped(limit, timer_stop.get_token())) co_return;
    expired = true;
    step_stop.request_stop();
    co_return;
  };
  // Optional: what co_spawn hands back must be default constructible.
  auto both = [&]() -> asio::awaitable<std::optional<T>> {
    co_return std::optional<T>(co_await (run_step() && run_timer()));
  };
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  std::optional<T> value = co_await asio::co_spawn(strand, both(), asio::use_awaitable);
  if (expired) co_return std::nullopt;
  co_return value;
}

}  // namespace ombrel::hosttools
