#pragma once

// The reader threads of one terminal registry. Each reader runs on a thread of its own and
// is joined once it has ended, so no reader is ever detached and the core's shut-down can
// wait, within a limit, for every one of them.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace ombrel::terminal {

class ReaderThreads {
 public:
  void start(std::function<void()> reader);
  // Waits up to `limit` until every reader has ended; false when some was still running.
  bool wait_all(std::chrono::milliseconds limit);
  // Readers that have not ended yet.
  std::size_t running() const;

 private:
  struct Reader {
    std::thread thread;
    bool finished = false;
  };
  // Joins and forgets the readers that have ended; with mutex_ held.
  void join_finished();

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::list<Reader> readers_;  // guarded by mutex_
};

}  // namespace ombrel::terminal
