// The pieces the folder workers share: numbered free names, the local free-name search of
// a download's renames, the wake-up that carries a signal given before anyone waits, and
// the bounded pool and the lanes of per-file jobs.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/child_pool.hpp"
#include "transfers/free_names.hpp"
#include "transfers/job_lanes.hpp"
#include "transfers/task_notifier.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {
namespace {

TEST(NumberedNameTest, NumberGoesBeforeTheLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.pdf", "report (1).pdf"}, {"archive.tar.gz", "archive.tar (1).gz"},
      {".bashrc", ".bashrc (1)"},       {"notes.", "notes (1)."},
      {"plain", "plain (1)"},           {".config.json", ".config (1).json"},
  };
  for (const auto& [name, numbered] : cases) EXPECT_EQ(numbered_name(name, 1), numbered) << name;
  EXPECT_EQ(numbered_name("a.txt", 12), "a (12).txt");
}

TEST(FreeLocalNameTest, SkipsWhatExistsOnDiskOrWasChosenInTheSameAnswer) {
  test::TempDir dir;
  const auto at = [&](const char* name) { return (dir.path() / name).string(); };
  std::ofstream(at("a (1).txt")) << "taken";
  std::filesystem::create_symlink(at("nowhere"), at("b (1).txt"));  // dangling counts
  std::set<std::string> chosen;
  const auto free = [&](const std::string& path) {
    auto name = free_local_name(path, chosen);
    return name ? *name : "error: " + name.error();
  };
  EXPECT_EQ(free(at("a.txt")), at("a (2).txt"));
  EXPECT_EQ(free(at("a.txt")), at("a (3).txt"));
  EXPECT_EQ(free(at("b.txt")), at("b (2).txt"));
  EXPECT_EQ(free(at(".profile")), at(".profile (1)"));
  EXPECT_EQ(free("/"), "error: rename target has no parent");
}

TEST(TaskNotifierTest, KeepsOneSignalForALaterWaiter) {
  TaskNotifier notifier;
  notifier.notify();
  notifier.notify();
  EXPECT_TRUE(testing::run_to_end(notifier.wait_for(std::chrono::seconds(30))));
  EXPECT_FALSE(testing::run_to_end(notifier.wait_for(std::chrono::milliseconds(1))));
}

// A signal from another thread that lands as the wait begins must end that wait, not leave
// it to run out its limit. Each round signals once, after a varying head start; a lost
// signal shows as a round that lasts its whole limit.
TEST(TaskNotifierTest, ASignalFromAnotherThreadAsTheWaitBeginsEndsIt) {
  constexpr auto kLimit = std::chrono::seconds(20);
  TaskNotifier notifier;
  for (int round = 0; round < 3000; ++round) {
    std::atomic<bool> go{false};
    std::thread signaller([&] {
      while (!go.load()) {
      }
      for (int spin = 0; spin < round % 200; ++spin) {
        std::atomic_signal_fence(std::memory_order_seq_cst);
      }
      notifier.notify();
    });
    const auto began = std::chrono::steady_clock::now();
    go.store(true);
    const bool signalled = testing::run_to_end(notifier.wait_for(kLimit));
    const auto waited = std::chrono::steady_clock::now() - began;
    signaller.join();
    ASSERT_TRUE(signalled) << "round " << round;
    ASSERT_LT(waited, kLimit / 2) << "round " << round << " lost its signal";
  }
}

TEST(ChildPoolTest, RunsEveryJobWithABoundedNumberAtOnce) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::vector<std::size_t> finished;
  auto job = [&](std::size_t index) -> asio::awaitable<JobResult> {
    most = std::max(most.load(), ++running);
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
    co_await timer.async_wait(asio::use_awaitable);
    --running;
    if (index == 3) co_return job_failure("broken");
    co_return JobResult{};
  };
  ChildPoolHooks hooks;
  hooks.start = job;
  std::vector<std::size_t> failed;
  hooks.finished = [&](std::size_t index, JobResult result) {
    finished.push_back(index);
    if (!result) failed.push_back(index);
  };
  testing::run_to_end(run_child_pool(20, 3, std::move(hooks)));
  EXPECT_EQ(finished.size(), 20u);
  EXPECT_EQ(failed, std::vector<std::size_t>{3});
  EXPECT_EQ(most.load(), 3);
}

// On four threads, so that lanes end their jobs at the same time: every job runs once, no
// more than `at_once` together, a thrown job is a failure, and `finished` is never entered
// twice at once.
TEST(JobLanesTest, RunsEveryJobOnceWithABoundedNumberAtOnce) {
  struct Case {
    std::size_t count;
    std::size_t at_once;
    std::size_t most;
  };
  for (const Case& c : {Case{40, 3, 3}, Case{2, 4, 2}, Case{0, 4, 0}, Case{5, 0, 1}}) {
    std::atomic<std::size_t> running{0};
    std::atomic<std::size_t> most{0};
    std::atomic<bool> in_finished{false};
    std::atomic<bool> overlapped{false};
    std::vector<int> runs(c.count, 0);
    std::vector<std::size_t> failed;
    JobLaneHooks hooks;
    hooks.start = [&](std::size_t index) -> asio::awaitable<JobResult> {
      const std::size_t now = ++running;
      for (std::size_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
      co_await timer.async_wait(asio::use_awaitable);
      --running;
      if (index == 1) throw std::runtime_error("thrown");
      if (index == 3) co_return job_failure("broken");
      co_return JobResult{};
    };
    hooks.finished = [&](std::size_t index, JobResult result) {
      if (in_finished.exchange(true)) overlapped = true;
      ++runs[index];
      if (!result) failed.push_back(index);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      in_finished = false;
    };
    asio::thread_pool threads(4);
    std::promise<void> ended;
    asio::co_spawn(threads, run_job_lanes(c.count, c.at_once, std::move(hooks)),
                   [&](std::exception_ptr) { ended.set_value(); });
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    threads.join();
    EXPECT_EQ(runs, std::vector<int>(c.count, 1)) << c.count << " jobs";
    std::sort(failed.begin(), failed.end());
    const std::vector<std::size_t> expected_failures =
        c.count > 3 ? std::vector<std::size_t>{1, 3}
                    : (c.count > 1 ? std::vector<std::size_t>{1} : std::vector<std::size_t>{});
    EXPECT_EQ(failed, expected_failures) << c.count << " jobs";
    EXPECT_LE(most.load(), c.most) << c.count << " jobs";
    if (c.count > 10) {
      EXPECT_EQ(most.load(), c.most);
    }
    EXPECT_FALSE(overlapped.load()) << c.count << " jobs";
  }
}

}  // namespace
}  // namespace ombrel::transfers
