/*
 * Turns command arguments given as JSON into transfer types by running the matching record reader
 * on a node built from the value, and formats a reader's failure as error text.
 */
#include "transfers/record_arguments.hpp"

#include <utility>

#include "transfers/record_read.hpp"

namespace ombrel::transfers {
namespace {

// One template gives all five parsers the same conversion and error formatting; on success the
// read value is moved out.
template <class T, class Reader>
Result<T> read_argument(const Json& value, Reader reader) {
  auto read = reader(node_from_json(value));
  if (!read) return unexpected(format_read_error(read.error()));
  return std::move(*read);
}

}  // namespace

Result<Presentation> parse_presentation_arg(const Json& value) {
  return read_argument<Presentation>(value, read_presentation);
}

Result<ConflictDecisions> parse_conflict_decisions(const Json& value) {
  return read_argument<ConflictDecisions>(value, read_conflict_decisions);
}

Result<TransferDirection> parse_transfer_direction(const Json& value) {
  return read_argument<TransferDirection>(value, read_direction);
}

Result<Limits> parse_limits_arg(const Json& value) {
  return read_argument<Limits>(value, read_limits);
}

Result<DownloadConflict> parse_download_conflict_arg(const Json& value) {
  return read_argument<DownloadConflict>(value, read_download_conflict);
}

}  // namespace ombrel::transfers
