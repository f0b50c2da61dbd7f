/*
 * Starts jobs on the caller's executor with at most `at_once` running. Each job's completion
 * handler pushes its index and result into a mutex-guarded queue and wakes the loop. Only the loop
 * touches `next`, `running` and the clock marks and calls the hooks, so every hook runs on the
 * caller's coroutine. Each turn tops up the running jobs, sleeps until a job ends or a step or
 * quiet deadline arrives, then drains the queue.
 */
#include "transfers/child_pool.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

#include "transfers/task_notifier.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {
namespace {

// Where the jobs, possibly on other threads, leave their results for the caller.
struct Finished {
  std::mutex mutex;
  std::deque<std::pair<std::size_t, JobResult>> results;
  TaskNotifier wake;
};

}  // namespace

asio::awaitable<void> run_child_pool(std::size_t count, std::size_t at_once, ChildPoolHooks hooks) {
  using Clock = std::chrono::steady_clock;
  const auto executor = co_await asio::this_coro::executor;
  // Each completion handler holds its own reference, so the queue lives as long as any handler
  // does.
  auto finished = std::make_shared<Finished>();
  // A limit of zero becomes one; otherwise no job would start and the loop would wait forever.
  at_once = std::max<std::size_t>(at_once, 1);
  std::size_t next = 0;
  std::size_t running = 0;
  Clock::time_point last_step = Clock::now();
  Clock::time_point last_event = last_step;
  while (next < count || running > 0) {
    while (running < at_once && next < count) {
      const std::size_t index = next++;
      ++running;
      asio::co_spawn(executor, hooks.start(index),
                     [finished, index](std::exception_ptr thrown, JobResult result) {
                       // A job that throws still yields a result, so it counts as finished and
                       // `running` goes down.
                       if (thrown) result = job_failure("transfer worker stopped unexpectedly");
                       {
                         std::lock_guard lock(finished->mutex);
                         finished->results.emplace_back(index, std::move(result));
                       }
                       finished->wake.notify();
                     });
    }
    Clock::time_point now = Clock::now();
    // With no quiet hook, an hour caps the wait. For example, with an 80 ms quiet spell and the
    // last job 30 ms ago, the wait is 50 ms; if a step is due in 30 ms, the step limit lowers it
    // to 30 ms.
    auto wait = (hooks.quiet ? last_event + hooks.quiet_after : now + std::chrono::hours(1)) - now;
    if (hooks.step) wait = std::min(wait, last_step + hooks.step_every - now);
    // A deadline that has already passed gives a zero wait, never a negative one.
    wait = std::max(wait, Clock::duration::zero());
    // Rounding up keeps a sub-millisecond wait from becoming 0 ms, which would wake the loop
    // before the deadline.
    co_await finished->wake.wait_for(std::chrono::ceil<std::chrono::milliseconds>(wait));

    std::deque<std::pair<std::size_t, JobResult>> results;
    {
      std::lock_guard lock(finished->mutex);
      // The swap takes every queued result under the lock, and the hooks run after the lock is
      // released, so finishing jobs never wait on them.
      results.swap(finished->results);
    }
    now = Clock::now();
    if (hooks.step && now - last_step >= hooks.step_every) {
      hooks.step();
      last_step = now;
    }
    for (auto& [index, result] : results) {
      --running;
      hooks.finished(index, std::move(result));
      // Each finished job restarts the quiet timer.
      last_event = now;
    }
    if (hooks.quiet && now - last_event >= hooks.quiet_after) {
      // Resetting the mark makes the quiet hook fire once per quiet spell rather than on every
      // wake.
      hooks.quiet();
      last_event = now;
    }
  }
}

}  // namespace ombrel::transfers
