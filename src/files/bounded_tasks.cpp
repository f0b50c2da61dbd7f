#include "files/bounded_tasks.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

#include "ssh/actor/async_latch.hpp"

namespace ombrel::files {
namespace {

struct SharedRun {
  SharedRun(std::size_t count, std::size_t workers, IndexedTask task)
      : count(count), running(workers), task(std::move(task)) {}
  const std::size_t count;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> running;
  IndexedTask task;
  ssh::AsyncLatch finished;
};

// One of the workers: takes the next index until none is left. A plain function with its
// state behind a shared pointer, so that nothing of a lambda has to outlive a frame.
asio::awaitable<void> work(std::shared_ptr<SharedRun> run) {
  for (;;) {
    const std::size_t index = run->next.fetch_add(1);
    if (index >= run->count) break;
    co_await run->task(index);
  }
}

}  // namespace

asio::awaitable<void> run_bounded(std::size_t count, std::size_t width, IndexedTask task) {
  const std::size_t workers = std::min(count, std::max<std::size_t>(width, 1));
  if (workers == 0) co_return;
  auto run = std::make_shared<SharedRun>(count, workers, std::move(task));
  auto executor = co_await asio::this_coro::executor;
  for (std::size_t i = 0; i < workers; ++i) {
    asio::co_spawn(executor, work(run), [run](std::exception_ptr error) {
      // Tasks answer failures as values; an exception is a broken invariant.
      if (error) std::rethrow_exception(error);
      if (run->running.fetch_sub(1) == 1) run->finished.set();
    });
  }
  co_await run->finished.wait();
}

}  // namespace ombrel::files
