#pragma once

// A child's standard input that writers borrow and a kill closes. A writer keeps its own
// reference for the length of one write, so closing never waits for a write that blocks on
// a full pipe, and the descriptor number is not reused under a write still in progress;
// the kill that follows the close ends the blocked write.

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/unique_fd.hpp"

namespace ombrel::plugins {

enum class WriteMode {
  kBlocking,
  // The descriptor is made non-blocking, so that write_now can be tried on a thread that
  // must never wait for the reader.
  kNonBlocking,
};

class SharedWriteEnd {
 public:
  explicit SharedWriteEnd(int fd, WriteMode mode = WriteMode::kBlocking);
  SharedWriteEnd(const SharedWriteEnd&) = delete;
  SharedWriteEnd& operator=(const SharedWriteEnd&) = delete;

  bool is_open();
  void close();

  // Writes all of `bytes`, after any write already in progress: 0, the errno of the
  // failed write, or nullopt when the end was closed.
  std::optional<int> write_whole(std::string_view bytes);

  // Writes all of `bytes` at once without waiting, when no other write is in progress, the
  // end is non-blocking and `bytes` fit in one atomic pipe write: 0, EAGAIN when nothing
  // was written (write_whole then waits for room), another errno, or nullopt when closed.
  std::optional<int> write_now(std::string_view bytes);

 private:
  std::shared_ptr<UniqueFd> borrow();

  std::mutex mutex_;
  std::shared_ptr<UniqueFd> fd_;
  bool non_blocking_ = false;
  // Writes go out whole, one at a time; closing never takes this lock.
  std::mutex write_order_;
};

}  // namespace ombrel::plugins
