#pragma once

// The one argument of the compare commands. Read strictly: all eight keys are required, a
// key given twice is refused (when the text still shows it), unknown keys are ignored, and
// the eight values as an array in key order are accepted as well.

#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "transfers/record_json.hpp"
#include "transfers/transfer_records.hpp"

namespace ombrel::sync {

struct CompareRequest {
  static constexpr std::string_view kRecordName = "CompareRequest";

  std::string op_id;
  std::string session_id;
  std::string local_path;
  std::string remote_path;
  transfers::TransferDirection direction = transfers::TransferDirection::kUpload;
  std::vector<std::string> excludes;
  bool mirror = false;
  transfers::Presentation presentation;
  friend bool operator==(const CompareRequest&, const CompareRequest&) = default;

  // A command argument: the reader's message on failure.
  static Result<CompareRequest> from_json(const Json& value);
};

transfers::ReadResult<CompareRequest> read_compare_request(const transfers::JsonNode& node);

}  // namespace ombrel::sync
