#pragma once

// The transfer records as argument kinds of the command table: a command argument is read
// by the same rules as journal text, and a failure carries the reader's message.

#include "base/json_read.hpp"
#include "transfers/transfer_records.hpp"

namespace ombrel::transfers {

Result<Presentation> parse_presentation_arg(const Json& value);
Result<ConflictDecisions> parse_conflict_decisions(const Json& value);
Result<TransferDirection> parse_transfer_direction(const Json& value);
Result<Limits> parse_limits_arg(const Json& value);
Result<DownloadConflict> parse_download_conflict_arg(const Json& value);

}  // namespace ombrel::transfers

namespace ombrel {

template <>
struct JsonReader<transfers::Presentation> {
  static Result<transfers::Presentation> read(const Json& value) {
    return transfers::parse_presentation_arg(value);
  }
};

template <>
struct JsonReader<transfers::ConflictDecisions> {
  static Result<transfers::ConflictDecisions> read(const Json& value) {
    return transfers::parse_conflict_decisions(value);
  }
};

template <>
struct JsonReader<transfers::DownloadConflict> {
  static Result<transfers::DownloadConflict> read(const Json& value) {
    return transfers::parse_download_conflict_arg(value);
  }
};

template <>
struct JsonReader<transfers::TransferDirection> {
  static Result<transfers::TransferDirection> read(const Json& value) {
    return transfers::parse_transfer_direction(value);
  }
};

template <>
struct JsonReader<transfers::Limits> {
  static Result<transfers::Limits> read(const Json& value) {
    return transfers::parse_limits_arg(value);
  }
};

}  // namespace ombrel
