#pragma once

// The asynchronous runtime: one io_context run by a pool of worker threads for tasks,
// timers and sockets, and a separate pool for blocking work (files, archives, child
// processes) so that it never stalls the workers.

#include <exception>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

namespace ombrel {

struct RuntimeOptions {
  unsigned worker_threads = 0;  // 0: one per core, at least two
  unsigned blocking_threads = 16;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }

  // The runtime whose workers run `executor`, or null for an executor of another context.
  // For tasks that were handed no application handle but still need the blocking pool.
  static Runtime* of(const asio::any_io_executor& executor);

  // For work that must not hold its caller, which waits for it some other way.
  asio::thread_pool::executor_type blocking_executor() { return blocking_.get_executor(); }

  // Starts a coroutine on the workers without keeping a handle. An exception escaping it
  // is a broken invariant and ends the process.
  template <class Awaitable>
  void spawn(Awaitable&& task) {
    asio::co_spawn(io_, std::forward<Awaitable>(task), [](std::exception_ptr error) {
      if (error) std::rethrow_exception(error);
    });
  }

  // Runs `fn` on the blocking pool and resumes the caller on its own executor with its result.
  template <class Fn>
  asio::awaitable<std::invoke_result_t<Fn>> run_blocking(Fn fn) {
    // The token is bound to the pool: a plain post would resume the coroutine through its
    // own executor, and `fn` would run on a worker after all.
    co_await asio::post(asio::bind_executor(blocking_.get_executor(), asio::use_awaitable));
    if constexpr (std::is_void_v<std::invoke_result_t<Fn>>) {
      fn();
      co_await asio::post(io_.get_executor(), asio::use_awaitable);
    } else {
      auto result = fn();
      co_await asio::post(io_.get_executor(), asio::use_awaitable);
      co_return result;
    }
  }

  // Stops the workers and the blocking pool and joins their threads. Idempotent.
  void shutdown();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

}  // namespace ombrel
