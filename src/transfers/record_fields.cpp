/*
 * Builds the error messages and primitive readers that every transfer record reader uses, plus the
 * out-of-line parts of RecordFields. Each reader checks a JsonNode's type and returns either the
 * value or a ReadError placed at the node's end. Type faults are worded from describe_node as
 * "invalid type: <found>, expected <wanted>". RecordFields::read fills seen_ and end_, which
 * require and invalid_length read afterwards.
 */
#include "transfers/record_fields.hpp"

#include <utility>

namespace ombrel::transfers {

// Integers of either sign are shown by their spelling kept in node.text. Strings are re-quoted
// compactly, and the replace handler substitutes any byte that is not UTF-8 instead of throwing.
std::string describe_node(const JsonNode& node) {
  switch (node.type) {
    case JsonNode::Type::kNull:
      return "null";
    case JsonNode::Type::kBool:
      return std::string("boolean `") + (node.boolean ? "true" : "false") + "`";
    case JsonNode::Type::kUnsigned:
    case JsonNode::Type::kNegative:
      return "integer `" + node.text + "`";
    case JsonNode::Type::kFloat:
      return "floating point `" + node.text + "`";
    case JsonNode::Type::kString:
      return "string " + Json(node.text).dump(-1, ' ', false, Json::error_handler_t::replace);
    case JsonNode::Type::kArray:
      return "sequence";
    case JsonNode::Type::kObject:
      return "map";
  }
  // Reached only for a Type value outside the enumerators.
  return "value";
}

// The position is the end of the offending value, so the message points just after it.
Unexpected<ReadError> invalid_type(const JsonNode& node, std::string_view expected) {
  return unexpected(ReadError{
      "invalid type: " + describe_node(node) + ", expected " + std::string(expected), node.end});
}

ReadResult<std::string> read_text(const JsonNode& node) {
  if (node.type != JsonNode::Type::kString) return invalid_type(node, "a string");
  return node.text;
}

ReadResult<bool> read_bool(const JsonNode& node) {
  if (node.type != JsonNode::Type::kBool) return invalid_type(node, "a boolean");
  return node.boolean;
}

ReadResult<std::uint64_t> read_unsigned(const JsonNode& node, std::uint64_t max,
                                        std::string_view expected) {
  // The type is checked before the range, so -1 and 1.5 give "invalid type", while 4294967296 read
  // as u32 gives "invalid value: integer `4294967296`, expected u32".
  if (node.type != JsonNode::Type::kUnsigned) return invalid_type(node, expected);
  if (node.unsigned_value > max) {
    return unexpected(ReadError{
        "invalid value: " + describe_node(node) + ", expected " + std::string(expected), node.end});
  }
  return node.unsigned_value;
}

namespace {

std::string expected_words(std::span<const std::string_view> words) {
  // Two words read as "`upload` or `download`"; three read as "one of `overwrite`, `skip`,
  // `rename`".
  if (words.size() == 2)
    return "`" + std::string(words[0]) + "` or `" + std::string(words[1]) + "`";
  std::string text = "one of ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i != 0) text += ", ";
    text += "`" + std::string(words[i]) + "`";
  }
  return text;
}

ReadResult<std::size_t> match_word(const std::string& word, TextPosition at,
                                   std::span<const std::string_view> words) {
  // Exact, case-sensitive comparison; the returned index follows the order of `words`.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == word) return i;
  }
  return unexpected(
      ReadError{"unknown variant `" + word + "`, expected " + expected_words(words), at});
}

}  // namespace

ReadResult<std::size_t> read_word(const JsonNode& node, std::span<const std::string_view> words) {
  // The plain form is a string such as "skip"; the map form is a single key with a null value,
  // such as {"skip": null}.
  if (node.type == JsonNode::Type::kString) return match_word(node.text, node.end, words);
  if (node.type != JsonNode::Type::kObject) return invalid_type(node, "string or map");
  if (node.members.size() != 1) {
    return unexpected(ReadError{"invalid length " + std::to_string(node.members.size()) +
                                    ", expected map with a single key",
                                node.end});
  }
  const JsonMember& member = node.members.front();
  // A wrong word is reported at the end of the key, not the end of the map.
  auto index = match_word(member.key, member.key_end, words);
  if (!index) return index;
  const JsonNode& value = member.value.front();
  if (value.type != JsonNode::Type::kNull) return invalid_type(value, "unit variant");
  return index;
}

// Keys are checked in the order listed, so only the first missing one is reported. end_ is set by
// read, which must run first.
ReadResult<void> RecordFields::require(std::initializer_list<std::size_t> required) const {
  for (std::size_t index : required) {
    if (!seen_[index]) {
      return unexpected(ReadError{"missing field `" + std::string(keys_[index]) + "`", end_});
    }
  }
  return {};
}

std::optional<std::size_t> RecordFields::index_of(std::string_view key) const {
  // A linear search; a key not found makes read skip that member.
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (keys_[i] == key) return i;
  }
  return std::nullopt;
}

// Used only for a short array. For example, two items for Identity's four keys give "invalid
// length 2, expected struct Identity with 4 elements".
Unexpected<ReadError> RecordFields::invalid_length(std::size_t count) const {
  return unexpected(ReadError{"invalid length " + std::to_string(count) + ", expected struct " +
                                  std::string(record_) + " with " + std::to_string(keys_.size()) +
                                  " elements",
                              end_});
}

}  // namespace ombrel::transfers
