#pragma once

// The "working" events of a long removal, at most one per interval: a report that comes
// sooner after the last event (or after the start) is dropped, not delayed, so the last
// removals of a fast operation may show only in its final event.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/app_handle.hpp"

namespace ombrel::files {

inline constexpr std::chrono::milliseconds kWorkingEventInterval{80};

class ThrottledProgress {
 public:
  ThrottledProgress(AppHandle& app, std::string op_id,
                    std::chrono::nanoseconds interval = kWorkingEventInterval);

  // The moment the interval counts from, before the first event.
  void start_clock();
  // From any thread.
  void working(std::uint64_t completed, const std::string& path);

 private:
  AppHandle& app_;
  const std::string op_id_;
  const std::chrono::nanoseconds interval_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace ombrel::files
