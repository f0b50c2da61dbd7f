#pragma once

// Stand-in for a record whose owning subsystem is not built yet: it keeps the JSON value
// (any value but null) so that the command's other arguments are still read by the rules.

#include "base/fixed_string.hpp"
#include "base/json_read.hpp"

namespace ombrel::commands {

template <FixedString Name>
struct PendingRecord {
  static constexpr std::string_view kRecordName = Name.view();
  Json value;

  static Result<PendingRecord> from_json(const Json& value) {
    if (value.is_null()) return unexpected("expected " + std::string(kRecordName) + ", got null");
    return PendingRecord{value};
  }
};

}  // namespace ombrel::commands
