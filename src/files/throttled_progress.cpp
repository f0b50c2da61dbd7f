/*
 * Sends a "working" event only when the interval has passed since the last sent event, or since
 * start_clock.
 */
#include "files/throttled_progress.hpp"

#include <utility>

#include "ssh/progress/fs_progress.hpp"

namespace ombrel::files {

ThrottledProgress::ThrottledProgress(AppHandle& app, std::string op_id,
                                     std::chrono::nanoseconds interval)
    : app_(app),
      op_id_(std::move(op_id)),
      interval_(interval),
      last_(std::chrono::steady_clock::now()) {}

void ThrottledProgress::start_clock() {
  std::lock_guard lock(mutex_);
  last_ = std::chrono::steady_clock::now();
}

void ThrottledProgress::working(std::uint64_t completed, const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // Under the lock, only the time test and the update of last_ run, so the emit happens outside
    // it and concurrent callers do not queue behind it. A report that comes too soon is dropped.
    if (now - last_ < interval_) return;
    last_ = now;
  }
  // These events carry no total, only the count and the path.
  ssh::FsProgress progress;
  progress.completed = completed;
  progress.current_path = path;
  progress.stage = "working";
  ssh::emit_fs_progress(app_, op_id_, progress);
}

}  // namespace ombrel::files
