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

// "<code>: <why>", for subsystems whose failure code is their own.
std::string blocking_failure(std::string_view code, std::string_view why);

// `fn` returns Result<T>; a failure of the pool itself is "<failure_code>: <why>".
template <class Fn>
auto on_blocking_pool(std::string_view failure_code, Fn fn) -> asio::awaitable<decltype(fn())> {
  using Returned = decltype(fn());
  const std::string code(failure_code);
  Runtime* runtime = Runtime::of(co_await asio::this_coro::executor);
  if (runtime == nullptr) {
    co_return Returned(unexpected(blocking_failure(code, "no blocking pool")));
  }
  auto guarded = [fn = std::move(fn), code]() -> Returned {
    try {
      return fn();
    } catch (const std::exception& error) {
      return Returned(unexpected(blocking_failure(code, error.what())));
    }
  };
  // Named, not temporaries: g++ 12 destroys temporaries of a co_await expression twice.
  auto pending = runtime->run_blocking(std::move(guarded));
  Returned result = co_await std::move(pending);
  co_return result;
}

// `fn` returns Result<T>.
template <class Fn>
auto on_blocking_pool(Fn fn) -> asio::awaitable<decltype(fn())> {
  return on_blocking_pool("sys.spawn_blocking_failed", std::move(fn));
}

}  // namespace ombrel::app
