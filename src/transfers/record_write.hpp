#pragma once

// The records' JSON form: members in declaration order, every member present, absent
// optional values as null, a conflict decision with `action` first.

#include <string>

#include "base/json.hpp"
#include "transfers/transfer_records.hpp"

namespace ombrel::transfers {

Json source_identity_to_json(const SourceIdentity& value);
Json download_conflict_to_json(const DownloadConflict& value);
Json identity_to_json(const Identity& value);
Json guard_to_json(const Guard& value);
Json options_to_json(const TransferOptions& value);
Json presentation_to_json(const Presentation& value);
Json upload_baseline_to_json(const UploadBaseline& value);
Json path_result_to_json(const PathResult& value);
Json path_results_to_json(const std::vector<PathResult>& values);
Json limits_to_json(const Limits& value);
// A spec's and a task's per-file maps can hold a folder's every file: both are written
// straight to text (compact, as dump_json_lossy writes it) instead of as documents.
std::string transfer_spec_text(const TransferSpec& value);
std::string task_text(const Task& value);

}  // namespace ombrel::transfers
