#pragma once

// The per-file work of a folder transfer that needs no periodic call: `at_once` lanes, each
// taking the next job as soon as its own has ended. Unlike run_child_pool, no loop of the
// caller's stands between two jobs, so a file's end starts the next one in place, without a
// spawn and without waking another coroutine first: two hand-offs between threads fewer per
// job. `finished` runs on the lane that ran the job, one call at a time, so the caller's
// bookkeeping still needs no locks of its own.

#include <cstddef>
#include <functional>

#include <asio/awaitable.hpp>

#include "transfers/transfer_runner.hpp"

namespace ombrel::transfers {

struct JobLaneHooks {
  // Makes job `index`, right before it starts; one call at a time.
  std::function<asio::awaitable<JobResult>(std::size_t index)> start;
  std::function<void(std::size_t index, JobResult result)> finished;
};

// Returns once all `count` jobs have finished.
asio::awaitable<void> run_job_lanes(std::size_t count, std::size_t at_once, JobLaneHooks hooks);

}  // namespace ombrel::transfers
