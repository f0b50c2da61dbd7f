/*
 * Scans JSON text outside string literals to bound its nesting and count its members before
 * anything is built, then parses it with the linear builder. The remaining functions write strings
 * as JSON text the way dump_json_lossy does and describe values for error messages.
 */
#include "base/json.hpp"

#include "base/json_linear_dom.hpp"
#include "base/json_member_count.hpp"

namespace ombrel {

namespace {

// Calls `visit` with every character outside string literals; stops when it returns false.
template <class Visit>
bool for_each_structural(std::string_view text, Visit visit) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so a quote after a backslash does not close the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (!visit(c)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool json_depth_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  return for_each_structural(text, [&](char c) {
    // For example, limit 2 accepts [[1]] but stops the scan at the third bracket of [[[1]]].
    if (c == '[' || c == '{') return ++depth <= limit;
    // A closer at depth 0 is ignored instead of wrapping below zero; malformed text is left for
    // the parser to refuse.
    if ((c == ']' || c == '}') && depth > 0) --depth;
    return true;
  });
}

std::size_t json_member_count(std::string_view text) {
  std::size_t members = 0;
  for_each_structural(text, [&](char c) {
    if (c == ':') ++members;
    return true;
  });
  return members;
}

Expected<Json, std::string> parse_json_bounded(std::string_view text) {
  // Checked first because parse_json_linear recurses once per nesting level.
  if (!json_depth_within(text)) {
    return unexpected("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  }
  std::optional<Json> document = parse_json_linear(text);
  if (!document) return unexpected(std::string("not valid JSON"));
  return std::move(*document);
}

std::string dump_json_lossy(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool copies_into_json_verbatim(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // JSON escapes only bytes below 0x20, so 0x7f is copied as it is; bytes above it go through
    // the library for UTF-8 handling.
    if (byte < 0x20 || byte > 0x7f || c == '"' || c == '\\') return false;
  }
  return true;
}

void append_json_text(std::string& out, std::string_view text) {
  if (!copies_into_json_verbatim(text)) {
    out += dump_json_lossy(Json(std::string(text)));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean " + dump_json_lossy(value);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer " + dump_json_lossy(value);
    case Json::value_t::number_float:
      return "number " + dump_json_lossy(value);
    case Json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      // Strings over 40 bytes are named without their content to keep error reasons short.
      if (text.size() > 40) return "a string";
      return "string " + dump_json_lossy(value);
    }
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      break;
  }
  return "an invalid value";
}

}  // namespace ombrel
