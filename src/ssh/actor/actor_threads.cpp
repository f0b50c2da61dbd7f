/*
 * Counts the live session threads under one process-wide mutex, each SessionThreadCount adding one
 * for its lifetime, so that shut-down can wait, within a time limit, for the count to reach zero.
 */
#include "ssh/actor/actor_threads.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ombrel::ssh {
namespace {

struct Running {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t count = 0;
};

// Never freed: session threads may still end while the process exits.
Running& running() {
  static auto* const threads = new Running();
  return *threads;
}

}  // namespace

SessionThreadCount::SessionThreadCount() {
  std::lock_guard lock(running().mutex);
  ++running().count;
}

SessionThreadCount::~SessionThreadCount() {
  std::lock_guard lock(running().mutex);
  // Only the step down to zero wakes waiters; they recheck the count under the same mutex, so a
  // thread starting meanwhile keeps them waiting.
  if (--running().count == 0) running().ended.notify_all();
}

bool wait_session_threads_ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(running().mutex);
  // The predicate is checked first, so this returns true at once when no thread runs, and it is
  // proof against spurious wake-ups.
  return running().ended.wait_for(lock, limit, [] { return running().count == 0; });
}

}  // namespace ombrel::ssh
