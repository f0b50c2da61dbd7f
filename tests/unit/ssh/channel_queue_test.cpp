// A channel's queue between the actor's thread and its reader: every message arrives once
// and in order while the reader waits with a deadline, and a reader that timed out loses
// nothing that arrives afterwards.

#include "ssh/actor/channel_queue.hpp"

#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "tests/support/run_sync.hpp"

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;

ChannelMessage data(std::size_t n) {
  ChannelMessage message;
  message.data = std::to_string(n);
  return message;
}

// Reads until the end; the numbers of the messages, in the order read.
asio::awaitable<std::vector<std::size_t>> read_all(std::shared_ptr<ChannelQueue> queue) {
  std::vector<std::size_t> seen;
  for (;;) {
    Received received = co_await queue->receive(Clock::now() + std::chrono::milliseconds(2));
    if (received.status == Received::Status::kEnded) co_return seen;
    if (received.status == Received::Status::kMessage)
      seen.push_back(std::stoul(received.message.data));
  }
}

TEST(ChannelQueueTest, EveryMessageArrivesOnceInOrderWhileTheReaderWaitsWithADeadline) {
  // Several runtime threads, so a reader can resume elsewhere while its wait is still being set up.
  Runtime runtime{RuntimeOptions{.worker_threads = 4, .blocking_threads = 1}};
  auto queue = std::make_shared<ChannelQueue>(4, [] {});
  constexpr std::size_t kMessages = 20000;
  std::jthread actor([&](std::stop_token stop) {
    for (std::size_t n = 0; n < kMessages; ++n) {
      ChannelMessage message = data(n);
      while (!queue->try_push(message)) {
        if (stop.stop_requested()) return;
        std::this_thread::yield();
      }
      if (n % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    queue->finish();
  });
  auto done = std::make_shared<std::promise<std::vector<std::size_t>>>();
  auto seen_future = done->get_future();
  asio::co_spawn(
      runtime.io(),
      [](std::shared_ptr<ChannelQueue> q,
         std::shared_ptr<std::promise<std::vector<std::size_t>>> out) -> asio::awaitable<void> {
        out->set_value(co_await read_all(std::move(q)));
      }(queue, done),
      asio::detached);
  // A lost wake-up leaves the reader waiting for ever: that is a failure, not a hang.
  ASSERT_EQ(seen_future.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the reader stopped receiving";
  const std::vector<std::size_t> seen = seen_future.get();
  ASSERT_EQ(seen.size(), kMessages);
  for (std::size_t n = 0; n < kMessages; ++n) ASSERT_EQ(seen[n], n);
}

TEST(ChannelQueueTest, AReaderThatTimedOutMissesNothingThatArrivesLater) {
  Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
  auto queue = std::make_shared<ChannelQueue>(4, [] {});
  Received late =
      test::run_sync(runtime, queue->receive(Clock::now() + std::chrono::milliseconds(5)));
  EXPECT_EQ(late.status, Received::Status::kTimedOut);
  ChannelMessage message = data(7);
  ASSERT_TRUE(queue->try_push(message));
  Received next = test::run_sync(runtime, queue->receive(Clock::now() + std::chrono::seconds(5)));
  ASSERT_EQ(next.status, Received::Status::kMessage);
  EXPECT_EQ(next.message.data, "7");
}

}  // namespace
}  // namespace ombrel::ssh
