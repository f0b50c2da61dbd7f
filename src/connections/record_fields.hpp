#pragma once

// Reading a record the interface sends either as an object (keys matched exactly, unknown
// keys skipped unread) or as a positional array of its fields in declaration order.

#include <array>
#include <bitset>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "base/json_read.hpp"

namespace ombrel::connections {

template <class Record>
struct RecordField {
  std::string_view name;
  bool required;
  Result<void> (*read)(const Json& value, Record& out);
};

// Reads `value` into a copy of `defaults`. The first field that fails rejects the record;
// then a missing required field is named, in field order.
template <class Record, std::size_t N>
Result<Record> read_record(const Json& value, std::string_view record_name,
                           const std::array<RecordField<Record>, N>& fields, Record defaults) {
  static_assert(N <= 64);
  Record out = std::move(defaults);
  std::bitset<N> seen;
  const auto read_field = [&](std::size_t index, const Json& member) -> Result<void> {
    seen.set(index);
    auto done = fields[index].read(member, out);
    if (!done)
      return unexpected("field `" + std::string(fields[index].name) + "`: " + done.error());
    return {};
  };
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].name != key) continue;
        if (auto done = read_field(i, member); !done) return unexpected(std::move(done).error());
        break;
      }
    }
  } else if (value.is_array()) {
    if (value.size() > N) {
      return unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                        std::string(record_name) + " with " + std::to_string(N) + " elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto done = read_field(i, value[i]); !done) return unexpected(std::move(done).error());
    }
  } else {
    return unexpected(json_read_detail::wrong_type("struct " + std::string(record_name), value));
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].required && !seen.test(i)) {
      return unexpected("missing field `" + std::string(fields[i].name) + "`");
    }
  }
  return out;
}

// A field reader that stores the member's strictly read value.
template <class Record, class T, T Record::*Member>
Result<void> read_into(const Json& value, Record& out) {
  auto read = read_json_as<T>(value);
  if (!read) return unexpected(std::move(read).error());
  out.*Member = std::move(*read);
  return {};
}

}  // namespace ombrel::connections
