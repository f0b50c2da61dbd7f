#pragma once

// The per-file work of a folder transfer: a list of jobs run with a bounded number at once,
// each started as soon as another ends. The caller sees every finished job, and may ask
// for a periodic step while jobs run and for a call after a quiet spell, all on its own
// coroutine, so that its bookkeeping needs no locks of its own.

#include <chrono>
#include <cstddef>
#include <functional>

#include <asio/awaitable.hpp>

#include "transfers/transfer_runner.hpp"

namespace ombrel::transfers {

struct ChildPoolHooks {
  // Makes job `index`; called on the caller's coroutine right before the job starts.
  std::function<asio::awaitable<JobResult>(std::size_t index)> start;
  std::function<void(std::size_t index, JobResult result)> finished;
  std::chrono::milliseconds step_every{50};
  std::function<void()> step;  // optional
  std::chrono::milliseconds quiet_after{80};
  std::function<void()> quiet;  // optional; after quiet_after without a finished job
};

// Returns once all `count` jobs have finished.
asio::awaitable<void> run_child_pool(std::size_t count, std::size_t at_once, ChildPoolHooks hooks);

}  // namespace ombrel::transfers
