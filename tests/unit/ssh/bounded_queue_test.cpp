// The bounded queue between the SSH layer's threads: every item arrives once and in order
// while the reader waits with a deadline, a reader that timed out loses nothing, senders
// that wait for room keep their order and all get in, and ending the queue refuses them.
// A lost wake-up fails a test instead of hanging it.

#include "ssh/actor/bounded_queue.hpp"

#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include "tests/support/run_sync.hpp"

namespace ombrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;
using Queue = BoundedQueue<std::size_t>;
using Status = Popped<std::size_t>::Status;

// Reads until the end, each wait cut short after 2 ms; the items in the order read.
asio::awaitable<std::vector<std::size_t>> read_all(std::shared_ptr<Queue> queue) {
  // A timed-out pop just loops and waits again, so with a 2 ms deadline the reader keeps racing
  // its own time-outs against the pushes; only kEnded stops it.
  std::vector<std::size_t> seen;
  for (;;) {
    Popped<std::size_t> popped = co_await queue->pop(Clock::now() + std::chrono::milliseconds(2));
    if (popped.status == Status::kEnded) co_return seen;
    if (popped.status == Status::kItem) seen.push_back(popped.item);
  }
}

// Runs `task` on the runtime and returns a future for its result; the promise is shared so the
// detached coroutine keeps it alive after spawn returns.
template <class T>
std::future<T> spawn(Runtime& runtime, asio::awaitable<T> task) {
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  asio::co_spawn(
      runtime.io(),
      [](asio::awaitable<T> inner, std::shared_ptr<std::promise<T>> out) -> asio::awaitable<void> {
        out->set_value(co_await std::move(inner));
      }(std::move(task), done),
      asio::detached);
  return result;
}

TEST(BoundedQueueTest, EveryItemArrivesOnceInOrderWhileTheReaderWaitsWithADeadline) {
  // Several runtime threads, so a reader can resume elsewhere while its wait is still being set up.
  Runtime runtime{RuntimeOptions{.worker_threads = 4, .blocking_threads = 1}};
  std::atomic<int> room_calls{0};
  // Room for 4 items; the callback counts how often the queue reports room to a sender that found
  // it full.
  auto queue = std::make_shared<Queue>(4, [&] { room_calls.fetch_add(1); });
  constexpr std::size_t kItems = 20000;
  // The stop token lets this thread quit if an assertion ends the test early, since the jthread's
  // destructor requests stop before joining; otherwise it could spin on a full queue for ever.
  std::jthread actor([&](std::stop_token stop) {
    for (std::size_t n = 0; n < kItems; ++n) {
      std::size_t item = n;
      while (queue->try_push(item) == Queue::Push::kFull) {
        if (stop.stop_requested()) return;
        std::this_thread::yield();
      }
      // A pause every 64 items lets the reader empty the queue and wait, so waits on an empty
      // queue mix with pushes into a full one.
      if (n % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // Ends the queue after the last item so the reader's loop can finish.
    queue->finish();
  });
  auto seen_future = spawn(runtime, read_all(queue));
  ASSERT_EQ(seen_future.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the reader stopped receiving";
  const std::vector<std::size_t> seen = seen_future.get();
  ASSERT_EQ(seen.size(), kItems);
  for (std::size_t n = 0; n < kItems; ++n) ASSERT_EQ(seen[n], n);
  EXPECT_GT(room_calls.load(), 0) << "a sender that found the queue full was never told of room";
}

TEST(BoundedQueueTest, SendersWaitingForRoomAllGetInAndKeepTheirOrder) {
  Runtime runtime{RuntimeOptions{.worker_threads = 4, .blocking_threads = 1}};
  // Capacity 2 with six senders keeps most of them waiting for room.
  auto queue = std::make_shared<Queue>(2);
  constexpr std::size_t kSenders = 6;
  constexpr std::size_t kEach = 2000;
  std::vector<std::future<bool>> senders;
  for (std::size_t s = 0; s < kSenders; ++s) {
    auto send = [](std::shared_ptr<Queue> q, std::size_t sender) -> asio::awaitable<bool> {
      for (std::size_t n = 0; n < kEach; ++n) {
        // sender * kEach + n records origin and sequence: sender 3's sixth item is 6005, and 6005
        // / 2000 = 3, 6005 % 2000 = 5.
        auto pushing = q->push(sender * kEach + n);
        if (!co_await std::move(pushing)) co_return false;
      }
      co_return true;
    };
    senders.push_back(spawn(runtime, send(queue, s)));
  }
  auto seen_future = spawn(runtime, read_all(queue));
  for (auto& sender : senders) {
    ASSERT_EQ(sender.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "a sender waiting for room was never let in";
    EXPECT_TRUE(sender.get());
  }
  // Every sender has finished first, so no push meets an ended queue.
  queue->finish();
  ASSERT_EQ(seen_future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const std::vector<std::size_t> seen = seen_future.get();
  ASSERT_EQ(seen.size(), kSenders * kEach);
  std::vector<std::size_t> next(kSenders, 0);
  for (std::size_t item : seen) {
    const std::size_t sender = item / kEach;
    ASSERT_EQ(item % kEach, next[sender]) << "sender " << sender << " overtook itself";
    ++next[sender];
  }
}

TEST(BoundedQueueTest, EndingTheQueueRefusesWaitingAndLaterSenders) {
  Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
  auto queue = std::make_shared<Queue>(1);
  // Fills the single slot, so the push of 2 below must wait.
  ASSERT_TRUE(queue->push_now(1));
  auto waiting = spawn(runtime, queue->push(2));
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // close hands back what was still queued, here only 1, and the waiting push of 2 is refused
  // rather than let in.
  std::deque<std::size_t> left = queue->close();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_EQ(left, std::deque<std::size_t>{1});
  std::size_t late = 3;
  EXPECT_EQ(queue->try_push(late), Queue::Push::kRefused);
  EXPECT_FALSE(queue->push_now(4));
  // A pop without a deadline still returns at once, because the queue has ended.
  EXPECT_EQ(test::run_sync(runtime, queue->pop()).status, Status::kEnded);
}

TEST(BoundedQueueTest, AReaderThatTimedOutOrWasStoppedMissesNothingThatArrivesLater) {
  Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
  auto queue = std::make_shared<Queue>(4);
  Popped<std::size_t> late =
      test::run_sync(runtime, queue->pop(Clock::now() + std::chrono::milliseconds(5)));
  EXPECT_EQ(late.status, Status::kTimedOut);

  std::stop_source stop;
  // No deadline, only the stop token, so the 20 ms wait shows the pop stays pending until stop is
  // requested.
  auto stopped = spawn(runtime, queue->pop(std::nullopt, stop.get_token()));
  ASSERT_EQ(stopped.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  stop.request_stop();
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(stopped.get().status, Status::kStopped);

  std::size_t item = 7;
  // The earlier timed-out and stopped pops must leave nothing behind that would take this item.
  ASSERT_EQ(queue->try_push(item), Queue::Push::kQueued);
  Popped<std::size_t> next =
      test::run_sync(runtime, queue->pop(Clock::now() + std::chrono::seconds(5)));
  ASSERT_EQ(next.status, Status::kItem);
  EXPECT_EQ(next.item, 7u);
}

}  // namespace
}  // namespace ombrel::ssh
