#pragma once

// The core's JSON type. Insertion order is kept so that records come out with their
// members in the order the interface expects.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"

namespace ombrel {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects the core accepts from outside. Copying,
// comparing and serialising a value recurse once per level, so a deeper document from the
// page, a file or a peer would overflow the stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// True when no array or object in `text` is nested deeper than `limit`; cheap enough to
// run before every parse of outside text.
bool json_depth_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Json::parse without exceptions for text from outside: the document, or "not valid JSON",
// or "nested deeper than 512 levels".
Expected<Json, std::string> parse_json_bounded(std::string_view text);

// Serialises a value; text that is not valid UTF-8 is replaced rather than refused.
std::string dump_json_lossy(const Json& value);

// A value already written as JSON text, byte for byte as dump_json_lossy writes it: a reply
// of many rows is written straight into its text instead of being built as a document of
// values, each freshly allocated, only to be dumped and dropped.
struct JsonText {
  std::string text;
};

// Printable ASCII without a quote or a backslash: goes into a JSON string as it is.
bool copies_into_json_verbatim(std::string_view text);

// `text` as a JSON string, as dump_json_lossy writes it: plain text is copied as it is,
// anything else goes through the library's escaping.
void append_json_text(std::string& out, std::string_view text);

// A short description of a JSON value for error reasons: its type, and the value itself
// when it is a short scalar.
std::string describe_json(const Json& value);

}  // namespace ombrel
