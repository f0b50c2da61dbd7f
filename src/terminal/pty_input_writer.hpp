#pragma once

// A terminal's input, written on its own thread. Writing straight from a command would
// block the main thread whenever the program in the terminal stops reading (say, while its
// own output waits for the interface's acknowledgements, which arrive on that same thread),
// and the whole application would hang. Here a write only queues the bytes, in order; a
// bounded queue keeps a program that never reads from growing it without end.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/app_error.hpp"

namespace ombrel::terminal {

class PtyInputWriter {
 public:
  static constexpr std::size_t kDefaultMaxPending = 4 * 1024 * 1024;

  // Writes to its own duplicate of `fd`, so the terminal may close its descriptor at any
  // time; the thread ends when stopped or when a write fails (the terminal is gone).
  explicit PtyInputWriter(int fd, std::size_t max_pending = kDefaultMaxPending);
  // Stops the thread without waiting for it; bytes still queued are dropped.
  ~PtyInputWriter();
  PtyInputWriter(const PtyInputWriter&) = delete;
  PtyInputWriter& operator=(const PtyInputWriter&) = delete;

  // Queues `bytes`. Fails with "pty write failed: <reason>" once a write has failed, or
  // when more than the limit would be waiting behind bytes already queued (one larger write
  // alone is taken).
  Result<void> write(std::string bytes);

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::string> queue;
    std::size_t pending = 0;
    bool stopping = false;
    std::optional<std::string> failure;
  };
  static void run(int fd, std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::size_t max_pending_;
};

}  // namespace ombrel::terminal
