#pragma once

// A command's sender waiting for the answer of the task that took the command, no longer
// than a limit. The task may still act on the command later; its late answer is lost.

#include <chrono>
#include <string>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "base/app_error.hpp"
#include "ssh/actor/completion.hpp"

namespace ombrel::ssh {

// The answer, or `timed_out` when none came within `limit`. A task that drops the command
// unanswered answers at once with the completion's own drop text.
inline asio::awaitable<Result<void>> reply_within(CompletionPtr<Result<void>> reply,
                                                  std::chrono::steady_clock::duration limit,
                                                  std::string timed_out) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto answered = timer.async_wait(asio::use_awaitable) || await_answer(std::move(reply));
  auto outcome = co_await std::move(answered);
  if (outcome.index() == 0) co_return unexpected(std::move(timed_out));
  co_return std::get<1>(std::move(outcome));
}

}  // namespace ombrel::ssh
