/*
 * Builds the apply records and sends them on the scan progress event, throttling only folder and
 * delete rows.
 */
#include "sync/apply_progress.hpp"

#include <utility>

#include "sync/root_scan.hpp"

namespace ombrel::sync {

Json apply_progress_record(const std::string& op_id, std::uint64_t completed, std::uint64_t total,
                           const std::string& path) {
  Json record = Json::object();
  record["phase"] = "apply";
  record["opId"] = op_id;
  record["completed"] = completed;
  record["total"] = total;
  record["path"] = path;
  return record;
}

ApplyProgress::ApplyProgress(EventSink& events, std::string op_id, std::uint64_t total, Clock now)
    : events_(events), op_id_(std::move(op_id)), total_(total), now_(std::move(now)) {}

void ApplyProgress::row_starts(std::uint64_t index, const Change& row) {
  const auto now = now_();
  const bool throttled = row.action == "mkdir" || row.action == "delete";
  const bool last = index + 1 == total_;
  // A throttled row is skipped only when some row already reported, it is not the last, and under
  // 100 ms have passed. Rows at 0, 40 and 130 ms report at 0 and 130.
  if (throttled && last_ && !last && now - *last_ < kApplyProgressInterval) return;
  last_ = now;
  static_cast<void>(emit_event(events_, kScanProgressEvent,
                               apply_progress_record(op_id_, index, total_, row.path)));
}

}  // namespace ombrel::sync
