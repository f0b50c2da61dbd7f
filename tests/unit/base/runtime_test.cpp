#include "base/runtime.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "tests/support/run_sync.hpp"

namespace ombrel {
namespace {

// Blocking work must leave the workers free: with one worker, a run_blocking call that ran
// on it would hold every other task of the runtime.
TEST(RuntimeTest, RunBlockingRunsOnTheBlockingPoolAndComesBack) {
  Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
  auto task = [&]() -> asio::awaitable<std::array<std::thread::id, 3>> {
    const auto before = std::this_thread::get_id();
    auto inside = co_await runtime.run_blocking([] { return std::this_thread::get_id(); });
    co_return std::array<std::thread::id, 3>{before, inside, std::this_thread::get_id()};
  };
  const auto [before, inside, after] = test::run_sync(runtime, task());
  EXPECT_NE(inside, before);
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace ombrel
