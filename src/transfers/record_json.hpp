#pragma once

// The JSON tree the transfer records are read from. Unlike Json it remembers where each
// value ended in its text, so that a journal that fails to read names the line and column
// of the fault, and it keeps every member of an object, so that a key given twice is
// reported instead of silently replaced.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "base/json.hpp"

namespace ombrel::transfers {

// 1-based; line 0 means the value did not come from text (a command argument).
struct TextPosition {
  std::size_t line = 0;
  std::size_t column = 0;
};

struct ReadError {
  std::string message;
  TextPosition at;
};

// The message, followed by " at line L column C" when the position is known.
std::string format_read_error(const ReadError& error);

template <class T>
using ReadResult = Expected<T, ReadError>;

struct JsonNode;

struct JsonMember {
  std::string key;
  TextPosition key_end;
  std::vector<JsonNode> value;  // exactly one element; a vector so JsonNode may be incomplete
};

struct JsonNode {
  enum class Type { kNull, kBool, kUnsigned, kNegative, kFloat, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::string text;  // a string's value, or a number's spelling for messages
  std::vector<JsonNode> items;
  std::vector<JsonMember> members;
  TextPosition end;  // just past the value's last character
};

// The deepest nesting of arrays and objects a record text may have.
inline constexpr std::size_t kMaxRecordDepth = 128;

// One JSON value with nothing but white space after it, nested at most kMaxRecordDepth
// levels, in valid UTF-8.
ReadResult<JsonNode> parse_record_json(std::string_view text);

// The same tree for a value that arrived already parsed, without positions.
JsonNode node_from_json(const Json& value);

}  // namespace ombrel::transfers
