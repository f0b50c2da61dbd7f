#pragma once

// The reading rules every transfer record shares: an object with its members in any order
// (unknown keys dropped, a repeated key refused) or an array of the fields in declaration
// order; words of an enumeration as a string or a one-member object; numbers that must be
// non-negative integers in range. Messages follow one pattern so that callers can tell
// "missing field `done`" from "duplicate field `id`".

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transfers/record_json.hpp"

namespace ombrel::transfers {

// "integer `5`", "string \"x\"", "map" ...: what a node holds, for type messages.
std::string describe_node(const JsonNode& node);
Unexpected<ReadError> invalid_type(const JsonNode& node, std::string_view expected);

ReadResult<std::string> read_text(const JsonNode& node);
ReadResult<bool> read_bool(const JsonNode& node);
ReadResult<std::uint64_t> read_unsigned(const JsonNode& node, std::uint64_t max,
                                        std::string_view expected);
inline ReadResult<std::uint64_t> read_u64(const JsonNode& node) {
  return read_unsigned(node, UINT64_MAX, "u64");
}
inline ReadResult<std::uint32_t> read_u32(const JsonNode& node) {
  auto value = read_unsigned(node, UINT32_MAX, "u32");
  if (!value) return unexpected(std::move(value).error());
  return static_cast<std::uint32_t>(*value);
}

// The index of the word in `words`.
ReadResult<std::size_t> read_word(const JsonNode& node, std::span<const std::string_view> words);

template <class T, class Reader>
ReadResult<std::optional<T>> read_optional(const JsonNode& node, Reader reader) {
  if (node.type == JsonNode::Type::kNull) return std::optional<T>();
  auto value = reader(node);
  if (!value) return unexpected(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

template <class T, class Reader>
ReadResult<std::vector<T>> read_list(const JsonNode& node, Reader reader) {
  if (node.type != JsonNode::Type::kArray) return invalid_type(node, "a sequence");
  std::vector<T> out;
  out.reserve(node.items.size());
  for (const JsonNode& item : node.items) {
    auto value = reader(item);
    if (!value) return unexpected(std::move(value).error());
    out.push_back(std::move(*value));
  }
  return out;
}

// A repeated key keeps its last value, as for any map read from JSON.
template <class T, class Reader>
ReadResult<std::map<std::string, T>> read_map(const JsonNode& node, Reader reader) {
  if (node.type != JsonNode::Type::kObject) return invalid_type(node, "a map");
  std::map<std::string, T> out;
  for (const JsonMember& member : node.members) {
    auto value = reader(member.value.front());
    if (!value) return unexpected(std::move(value).error());
    out.insert_or_assign(member.key, std::move(*value));
  }
  return out;
}

// Walks a record's fields. `read_field(index, node)` is called once per field that is
// present, in the order of the text (an object's member order, or declaration order for
// the array form); afterwards `missing(index)` builds the message for a required field
// that never came.
class RecordFields {
 public:
  RecordFields(std::string_view record, std::initializer_list<std::string_view> keys)
      : record_(record), keys_(keys), seen_(keys.size(), false) {}

  template <class ReadField>
  ReadResult<void> read(const JsonNode& node, ReadField&& read_field) {
    end_ = node.end;
    if (node.type == JsonNode::Type::kObject) {
      for (const JsonMember& member : node.members) {
        std::optional<std::size_t> index = index_of(member.key);
        if (!index) continue;
        if (seen_[*index]) {
          return unexpected(ReadError{"duplicate field `" + member.key + "`", member.key_end});
        }
        seen_[*index] = true;
        auto done = read_field(*index, member.value.front());
        if (!done) return done;
      }
      return {};
    }
    if (node.type == JsonNode::Type::kArray) {
      if (node.items.size() < keys_.size()) return invalid_length(node.items.size());
      if (node.items.size() > keys_.size()) {
        return unexpected(ReadError{"invalid length " + std::to_string(node.items.size()) +
                                        ", expected fewer elements in array",
                                    node.end});
      }
      for (std::size_t i = 0; i < keys_.size(); ++i) {
        seen_[i] = true;
        auto done = read_field(i, node.items[i]);
        if (!done) return done;
      }
      return {};
    }
    return invalid_type(node, "struct " + std::string(record_));
  }

  bool seen(std::size_t index) const { return seen_[index]; }

  // The first required field (in declaration order) that was not given, as an error.
  ReadResult<void> require(std::initializer_list<std::size_t> required) const;

 private:
  std::optional<std::size_t> index_of(std::string_view key) const;
  Unexpected<ReadError> invalid_length(std::size_t count) const;

  std::string_view record_;
  std::vector<std::string_view> keys_;
  std::vector<bool> seen_;
  TextPosition end_;
};

// Stores a read value into `target`, or passes the error on.
template <class T, class U>
ReadResult<void> assign(T& target, ReadResult<U> value) {
  if (!value) return unexpected(std::move(value).error());
  target = std::move(*value);
  return {};
}

}  // namespace ombrel::transfers
