#include "transfers/job_lanes.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

#include "transfers/task_notifier.hpp"
#include "transfers/worker_context.hpp"

namespace ombrel::transfers {
namespace {

struct Lanes {
  Lanes(std::size_t jobs, JobLaneHooks the_hooks) : count(jobs), hooks(std::move(the_hooks)) {}

  std::mutex mutex;  // the next index, the hooks' calls and the lanes still running
  const std::size_t count;
  std::size_t next = 0;
  std::size_t running = 0;
  JobLaneHooks hooks;
  TaskNotifier all_ended;
};

asio::awaitable<void> run_lane(std::shared_ptr<Lanes> lanes) {
  for (;;) {
    std::size_t index = 0;
    std::optional<asio::awaitable<JobResult>> job;
    {
      std::lock_guard lock(lanes->mutex);
      if (lanes->next >= lanes->count) co_return;
      index = lanes->next++;
      job.emplace(lanes->hooks.start(index));
    }
    JobResult result = job_failure("transfer worker stopped unexpectedly");
    try {
      result = co_await std::move(*job);
    } catch (...) {  // the failure above stands
    }
    std::lock_guard lock(lanes->mutex);
    lanes->hooks.finished(index, std::move(result));
  }
}

void lane_ended(Lanes& lanes) {
  std::lock_guard lock(lanes.mutex);
  if (--lanes.running == 0) lanes.all_ended.notify();
}

}  // namespace

asio::awaitable<void> run_job_lanes(std::size_t count, std::size_t at_once, JobLaneHooks hooks) {
  const std::size_t lane_count = std::min(std::max<std::size_t>(at_once, 1), count);
  if (lane_count == 0) co_return;
  auto lanes = std::make_shared<Lanes>(count, std::move(hooks));
  lanes->running = lane_count;
  const auto executor = co_await asio::this_coro::executor;
  for (std::size_t i = 1; i < lane_count; ++i) {
    asio::co_spawn(executor, run_lane(lanes), [lanes](std::exception_ptr) { lane_ended(*lanes); });
  }
  // One lane runs on the caller's own coroutine. The hooks name the caller's locals, so a
  // failure of its own waits for the other lanes before it goes on up.
  std::exception_ptr thrown;
  try {
    co_await run_lane(lanes);
  } catch (...) {
    thrown = std::current_exception();
  }
  lane_ended(*lanes);
  for (;;) {
    {
      std::lock_guard lock(lanes->mutex);
      if (lanes->running == 0) break;
    }
    co_await lanes->all_ended.wait_for(std::chrono::hours(1));
  }
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace ombrel::transfers
