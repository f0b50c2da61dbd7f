#pragma once

// Handing a blocking step of a command task to the runtime's blocking pool. The task only
// waits; a step that throws is reported as "sys.spawn_blocking_failed: <what>".

#include <exception>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/this_coro.hpp>

#include "base/app_error.hpp"
#include "base/runtime.hpp"

namespace ombrel::app {

// "sys.spawn_blocking_failed: <why>"
std::string spawn_blocking_failure(std::string_view why);

// `fn` returns Result<T>.
template <class Fn>
auto on_blocking_pool(Fn fn) -> asio::awaitable<decltype(fn())> {
  using Returned = decltype(fn());
  Runtime* runtime = Runtime::of(co_await asio::this_coro::executor);
  if (runtime == nullptr) {
    co_return Returned(unexpected(spawn_blocking_failure("no blocking pool")));
  }
  // Named, not a temporary: g++ 12 destroys temporaries of a co_await expression twice.
  auto guarded = [fn = std::move(fn)]() -> Returned {
    try {
      return fn();
    } catch (const std::exception& error) {
      return Returned(unexpected(spawn_blocking_failure(error.what())));
    }
  };
  co_return co_await runtime->run_blocking(std::move(guarded));
}

}  // namespace ombrel::app
