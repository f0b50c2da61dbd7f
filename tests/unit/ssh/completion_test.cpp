// The completion that resumes a suspended coroutine: answers racing in from other threads
// while the suspending side is still setting up must neither resume it early nor be lost
// or delivered twice.

#include "ssh/actor/completion.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_sync.hpp"

namespace ombrel::ssh {
namespace {

// Threads that each answer the completion handed to them, as fast as they can.
class Racers {
 public:
  explicit Racers(int count) {
    for (int n = 0; n < count; ++n) {
      threads_.emplace_back([this, n](std::stop_token stop) { serve(stop, n); });
    }
  }
  ~Racers() {
    for (auto& thread : threads_) thread.request_stop();
    wake_.notify_all();
  }

  // Hands `completion` to every racer and returns once each has answered it.
  void race(CompletionPtr<int> completion) {
    std::lock_guard one_race(race_mutex_);  // a resumed caller may already start the next
    {
      std::lock_guard lock(mutex_);
      current_ = std::move(completion);
      attempts_ = 0;
      ++generation_;
    }
    wake_.notify_all();
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return attempts_ == static_cast<int>(threads_.size()); });
    current_.reset();
  }

  int accepted() const { return accepted_.load(); }

 private:
  void serve(std::stop_token stop, int id) {
    std::uint64_t seen = 0;
    for (;;) {
      CompletionPtr<int> completion;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop.stop_requested() || generation_ != seen; });
        if (stop.stop_requested()) return;
        seen = generation_;
        completion = current_;
      }
      if (completion->complete(id)) accepted_.fetch_add(1);
      {
        std::lock_guard lock(mutex_);
        ++attempts_;
      }
      done_.notify_all();
    }
  }

  std::mutex race_mutex_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  CompletionPtr<int> current_;
  std::uint64_t generation_ = 0;
  int attempts_ = 0;
  std::atomic<int> accepted_{0};
  std::vector<std::jthread> threads_;
};

struct Round {
  bool start_had_returned = false;
  int value = -1;
};

// One suspension whose start answers itself through the racers and only then finishes its
// own work (here: noting that it returned, through a pointer off the coroutine's frame).
asio::awaitable<Round> one_round(Racers& racers) {
  auto returned = std::make_shared<std::atomic<bool>>(false);
  auto start = [returned, &racers](CompletionPtr<int> completion) {
    auto mark = returned;  // on the stack: the frame may be gone once the racers answered
    racers.race(std::move(completion));
    // Still inside start: give a resumed coroutine every chance to run ahead meanwhile.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    mark->store(true);
  };
  const int value = co_await suspend_until<int>(-1, std::move(start));
  co_return Round{returned->load(), value};
}

TEST(CompletionTest, AnswersRacingTheSuspensionResumeOnceAndOnlyAfterStartReturned) {
  Runtime runtime{RuntimeOptions{.worker_threads = 4, .blocking_threads = 1}};
  constexpr int kRacers = 3;
  constexpr int kRounds = 300;
  Racers racers(kRacers);
  int early = 0;
  for (int round = 0; round < kRounds; ++round) {
    const Round result = test::run_sync(runtime, one_round(racers));
    if (!result.start_had_returned) ++early;
    EXPECT_GE(result.value, 0);
    EXPECT_LT(result.value, kRacers);
  }
  EXPECT_EQ(early, 0) << "the coroutine resumed while its start was still running";
  EXPECT_EQ(racers.accepted(), kRounds) << "exactly one answer per suspension counts";
}

TEST(CompletionTest, DroppedUnansweredResumesWithTheDropAnswer) {
  Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
  auto dropped = [](CompletionPtr<int> completion) { completion.reset(); };
  auto task = [&]() -> asio::awaitable<int> {
    co_return co_await suspend_until<int>(7, std::move(dropped));
  };
  EXPECT_EQ(test::run_sync(runtime, task()), 7);

  // Kept by the answering side past the answer: the drop answers nothing more.
  CompletionPtr<int> kept;
  auto answered = [&kept](CompletionPtr<int> completion) {
    EXPECT_TRUE(completion->complete(3));
    EXPECT_FALSE(completion->complete(4));
    kept = std::move(completion);
  };
  auto second = [&]() -> asio::awaitable<int> {
    co_return co_await suspend_until<int>(7, std::move(answered));
  };
  EXPECT_EQ(test::run_sync(runtime, second()), 3);
  EXPECT_FALSE(kept->complete(5));
  kept.reset();
}

}  // namespace
}  // namespace ombrel::ssh
