#pragma once

// The `request` of file_operation: one action on a list of paths, all local or all on the
// host of one SSH session.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::transfers {

struct FileOperationRequest {
  static constexpr std::string_view kRecordName = "FileOperation";

  std::string op_id;
  std::optional<std::string> session_id;  // none: a local operation
  std::string action;                     // "copy", "move", "delete", "chmod" or "rename"
  std::vector<std::string> paths;
  std::optional<std::string> destination;
  std::optional<std::uint32_t> mode;
  std::optional<std::map<std::string, std::string>> names;
  bool recursive = false;

  // Unknown keys are ignored; `recursive` may be absent but not null.
  static Result<FileOperationRequest> from_json(const Json& value);
};

}  // namespace ombrel::transfers
