#pragma once

// Runs a coroutine on a runtime and waits for its value on the calling (test) thread.

#include <future>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "base/runtime.hpp"

namespace ombrel::test {

template <class T>
T run_sync(Runtime& runtime, asio::awaitable<T> task) {
  std::promise<T> promise;
  auto future = promise.get_future();
  asio::co_spawn(
      runtime.io(), [&]() -> asio::awaitable<void> { promise.set_value(co_await std::move(task)); },
      asio::detached);
  return future.get();
}

inline void run_sync(Runtime& runtime, asio::awaitable<void> task) {
  std::promise<void> promise;
  auto future = promise.get_future();
  asio::co_spawn(
      runtime.io(),
      [&]() -> asio::awaitable<void> {
        co_await std::move(task);
        promise.set_value();
      },
      asio::detached);
  future.get();
}

}  // namespace ombrel::test
