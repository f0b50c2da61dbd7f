// The pieces the folder workers share: numbered free names, the local free-name search of
// a download's renames, the wake-up that carries a signal given before anyone waits, and
// the bounded pool of per-file jobs.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/child_pool.hpp"
#include "transfers/free_names.hpp"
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

}  // namespace
}  // namespace ombrel::transfers
