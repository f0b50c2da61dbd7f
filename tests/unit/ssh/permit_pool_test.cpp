// Channel permits: waiting in turn, limits that change while permits are out, closing.

#include "ssh/actor/permit_pool.hpp"

#include <future>

#include <gtest/gtest.h>

#include "tests/support/run_sync.hpp"

namespace ombrel::ssh {
namespace {

// Parameters by value: a coroutine must not live in a lambda's captures.
asio::awaitable<void> acquire_into(std::shared_ptr<PermitPool> pool,
                                   std::shared_ptr<std::promise<bool>> promise,
                                   std::vector<Permit>* held) {
  auto permit = co_await pool->acquire();
  if (permit) held->push_back(std::move(*permit));
  promise->set_value(permit.has_value());
}

class PermitPoolTest : public ::testing::Test {
 protected:
  // Starts an acquisition on the runtime; its future is ready once it is served.
  std::future<bool> acquire_later(std::shared_ptr<PermitPool> pool, std::vector<Permit>& held) {
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    asio::co_spawn(runtime_.io(), acquire_into(std::move(pool), std::move(promise), &held),
                   asio::detached);
    return future;
  }

  Runtime runtime_{RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
};

TEST_F(PermitPoolTest, LimitIsKeptWhileItChanges) {
  auto pool = PermitPool::create(2);
  auto a = pool->try_acquire();
  auto b = pool->try_acquire();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(pool->try_acquire());

  // Lowering below what is in use takes effect as permits come back.
  pool->set_limit(1);
  a->release();
  EXPECT_EQ(pool->in_use(), 1u);
  EXPECT_FALSE(pool->try_acquire());
  b->release();
  EXPECT_EQ(pool->in_use(), 0u);

  std::vector<Permit> held;
  auto first = pool->try_acquire();
  auto waiting = acquire_later(pool, held);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Raising the limit serves the waiter at once.
  pool->set_limit(3);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(pool->in_use(), 2u);
}

TEST_F(PermitPoolTest, ClosingFailsWaitersButKeepsHeldPermits) {
  auto pool = PermitPool::create(1);
  auto held_one = pool->try_acquire();
  std::vector<Permit> held;
  auto waiting = acquire_later(pool, held);
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  pool->close();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_EQ(pool->in_use(), 1u);
  held_one->release();
  EXPECT_EQ(pool->in_use(), 0u);
  EXPECT_FALSE(pool->try_acquire());
  EXPECT_FALSE(test::run_sync(runtime_, pool->acquire()));
}

}  // namespace
}  // namespace ombrel::ssh
