#pragma once

// Waiting for work that cannot be cancelled (a blocking hook, a session's disconnect) no
// longer than a limit. The work goes on by itself after the limit; its late answer is
// dropped. Unlike run_within, nothing here waits for the loser.

#include <chrono>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "ssh/actor/completion.hpp"

namespace ombrel::connections {

template <class T>
using AnswerPtr = ssh::CompletionPtr<std::optional<T>>;

// `start(answer)` begins the work, which calls answer->complete(value) once done.
template <class T, class Start>
asio::awaitable<std::optional<T>> answer_within(std::chrono::milliseconds limit, Start start) {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, limit);
  auto begin = [&timer, &start](AnswerPtr<T> answer) {
    timer->async_wait([answer](std::error_code) { answer->complete(std::nullopt); });
    start(std::move(answer));
  };
  std::optional<T> answer = co_await ssh::suspend_until<std::optional<T>>(std::nullopt, begin);
  timer->cancel();
  co_return answer;
}

}  // namespace ombrel::connections
