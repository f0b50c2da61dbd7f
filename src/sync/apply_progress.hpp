#pragma once

// The "apply" records on "sync://progress". A large tree of folders or deletes would flood
// the interface with one record per row, so those rows report at most once per 100 ms (the
// first and the last row always); a file row, a whole transfer, always reports.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/event_sink.hpp"
#include "base/json.hpp"
#include "sync/change_classification.hpp"

namespace ombrel::sync {

inline constexpr std::chrono::milliseconds kApplyProgressInterval{100};

// {"phase": "apply", opId, completed, total, path}, in that key order.
Json apply_progress_record(const std::string& op_id, std::uint64_t completed, std::uint64_t total,
                           const std::string& path);

class ApplyProgress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  ApplyProgress(EventSink& events, std::string op_id, std::uint64_t total, Clock now);

  // Before the row at `index` starts.
  void row_starts(std::uint64_t index, const Change& row);

 private:
  EventSink& events_;
  std::string op_id_;
  std::uint64_t total_;
  Clock now_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace ombrel::sync
