#pragma once

// The running exec streams by id. A stream's pump owns its channel; the stream commands reach
// the pump only through the bounded command queue whose sender the stream's entry holds.

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "base/app_error.hpp"
#include "base/registry.hpp"
#include "ssh/actor/bounded_queue.hpp"
#include "ssh/actor/completion.hpp"

namespace ombrel::ssh {

struct ExecStreamCommand {
  enum class Kind { kWrite, kKill };
  Kind kind = Kind::kWrite;
  std::string bytes;                  // kWrite: for the command's standard input
  CompletionPtr<Result<void>> reply;  // kWrite; dropped unanswered: "reply dropped"
};

using ExecStreamQueue = BoundedQueue<ExecStreamCommand>;

inline constexpr std::size_t kExecStreamCommandCapacity = 64;
// A writer waits this long for the pump's answer.
inline constexpr std::chrono::seconds kExecStreamWriteLimit{5};

class ExecStreamEntry {
 public:
  explicit ExecStreamEntry(std::shared_ptr<ExecStreamQueue> sender) : sender_(std::move(sender)) {}

  // Null once the pump has finished.
  std::shared_ptr<ExecStreamQueue> sender() const {
    std::lock_guard lock(mutex_);
    return sender_;
  }
  void drop_sender() {
    std::lock_guard lock(mutex_);
    sender_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<ExecStreamQueue> sender_;
};

// Process-wide, made on first use.
Registry<ExecStreamEntry>& exec_stream_registry();

}  // namespace ombrel::ssh
