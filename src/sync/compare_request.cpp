/*
 * Reads a CompareRequest field by field. RecordFields matches the eight key names and calls back
 * with each found key's index, which selects the member to fill. From_json wraps the node reader
 * and turns its error into message text.
 */
#include "sync/compare_request.hpp"

#include <utility>

#include "transfers/record_fields.hpp"
#include "transfers/record_read.hpp"

namespace ombrel::sync {

using transfers::assign;
using transfers::JsonNode;
using transfers::ReadResult;

transfers::ReadResult<CompareRequest> read_compare_request(const JsonNode& node) {
  CompareRequest out;
  transfers::RecordFields fields(
      "CompareRequest", {"opId", "sessionId", "localPath", "remotePath", "direction", "excludes",
                         "mirror", "presentation"});
  // index is the key's position in the list above; the first failing assign ends the read.
  auto read = fields.read(node, [&](std::size_t index, const JsonNode& value) -> ReadResult<void> {
    switch (index) {
      case 0:
        return assign(out.op_id, transfers::read_text(value));
      case 1:
        return assign(out.session_id, transfers::read_text(value));
      case 2:
        return assign(out.local_path, transfers::read_text(value));
      case 3:
        return assign(out.remote_path, transfers::read_text(value));
      case 4:
        return assign(out.direction, transfers::read_direction(value));
      case 5:
        return assign(out.excludes, transfers::read_list<std::string>(value, transfers::read_text));
      case 6:
        return assign(out.mirror, transfers::read_bool(value));
      // Index 7, "presentation"; this relies on the list holding exactly eight names.
      default:
        return assign(out.presentation, transfers::read_presentation(value));
    }
  });
  if (!read) return unexpected(std::move(read).error());
  // Runs after the read, so a malformed value is reported before a missing key.
  if (auto ok = fields.require({0, 1, 2, 3, 4, 5, 6, 7}); !ok) {
    return unexpected(std::move(ok).error());
  }
  return out;
}

Result<CompareRequest> CompareRequest::from_json(const Json& value) {
  auto read = read_compare_request(transfers::node_from_json(value));
  if (!read) return unexpected(transfers::format_read_error(read.error()));
  return std::move(*read);
}

}  // namespace ombrel::sync
