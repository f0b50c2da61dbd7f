#include "transfers/record_json.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/utf8.hpp"

namespace ombrel::transfers {
namespace {

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // White space is allowed on both sides of the single value. Anything else left over, such as a
  // second value, is refused as trailing characters.
  ReadResult<JsonNode> document() {
    skip_white_space();
    auto value = parse_value(0);
    if (!value) return value;
    skip_white_space();
    if (offset_ < text_.size()) return fail_here("trailing characters");
    return value;
  }

 private:
  bool at_end() const { return offset_ >= text_.size(); }
  // No bounds check: every caller tests at_end first.
  char peek() const { return text_[offset_]; }

  // Columns count bytes, not characters, so a two-byte UTF-8 character moves the column by 2.
  // Consuming a newline moves to the next line at column 0.
  void advance() {
    if (text_[offset_] == '\n') {
      ++line_;
      column_ = 0;
    } else {
      ++column_;
    }
    ++offset_;
  }

  TextPosition position() const { return {line_, column_}; }

  // Faults found at a character that was not consumed point at that character.
  Unexpected<ReadError> fail_here(std::string message) const {
    // After "[1 " has been consumed, a fault at the next character reports column 4.
    return unexpected(ReadError{std::move(message), {line_, column_ + 1}});
  }

  void skip_white_space() {
    // Only the four JSON white-space characters are skipped.
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
      advance();
    }
  }

  // The first character chooses the kind of value. depth counts the enclosing arrays and objects:
  // the outermost '[' gets depth 1, so 128 nested levels pass and a 129th fails before it is
  // entered.
  ReadResult<JsonNode> parse_value(std::size_t depth) {
    if (at_end()) return fail_here("EOF while parsing a value");
    switch (peek()) {
      case 'n':
        return parse_literal("null", JsonNode::Type::kNull, false);
      case 't':
        return parse_literal("true", JsonNode::Type::kBool, true);
      case 'f':
        return parse_literal("false", JsonNode::Type::kBool, false);
      case '"': {
        JsonNode node;
        node.type = JsonNode::Type::kString;
        auto text = parse_string();
        if (!text) return unexpected(std::move(text).error());
        node.text = std::move(*text);
        // Taken after the closing quote has been consumed.
        node.end = position();
        return node;
      }
      case '[':
      case '{':
        if (depth + 1 > kMaxRecordDepth) return fail_here("recursion limit exceeded");
        return peek() == '[' ? parse_array(depth + 1) : parse_object(depth + 1);
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
        return fail_here("expected value");
    }
  }

  // A prefix that runs out, such as "nul", gives EOF; a wrong letter, as in "nulx", fails at that
  // letter. Letters that follow a complete word are left to the caller, which refuses them.
  ReadResult<JsonNode> parse_literal(std::string_view word, JsonNode::Type type, bool value) {
    for (char expected : word) {
      if (at_end()) return fail_here("EOF while parsing a value");
      if (peek() != expected) return fail_here("expected ident");
      advance();
    }
    JsonNode node;
    node.type = type;
    // null and false both store false here; only the type tells them apart.
    node.boolean = value;
    node.end = position();
    return node;
  }

  bool digit_here() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

  // A number follows JSON rules: an optional minus, then either a single 0 or digits without a
  // leading zero. "01" stops after the 0, leaving the 1 to be refused by the caller. A fraction or
  // exponent must have at least one digit.
  ReadResult<JsonNode> parse_number() {
    std::size_t start = offset_;
    bool negative = peek() == '-';
    if (negative) advance();
    if (!digit_here()) return fail_here("invalid number");
    if (peek() == '0') {
      advance();
    } else {
      while (digit_here()) advance();
    }
    bool integer = true;
    if (!at_end() && peek() == '.') {
      integer = false;
      advance();
      if (!digit_here()) return fail_here("invalid number");
      while (digit_here()) advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integer = false;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (!digit_here()) return fail_here("invalid number");
      while (digit_here()) advance();
    }
    JsonNode node;
    node.text = std::string(text_.substr(start, offset_ - start));
    node.end = position();
    // A non-negative integer above the u64 range makes strtoull set ERANGE and falls through to
    // the float path. 18446744073709551616 therefore becomes a kFloat node, which read_u64 reports
    // as an invalid type.
    if (integer && !negative) {
      errno = 0;
      unsigned long long value = std::strtoull(node.text.c_str(), nullptr, 10);
      if (errno == 0) {
        node.type = JsonNode::Type::kUnsigned;
        node.unsigned_value = value;
        return node;
      }
    }
    // Negative integers, including "-0", keep only their spelling; unsigned_value stays 0.
    if (integer && negative) {
      node.type = JsonNode::Type::kNegative;
      return node;
    }
    double value = std::strtod(node.text.c_str(), nullptr);
    // Only overflow to infinity is refused, such as 1e400; an underflow to zero is accepted.
    if (!std::isfinite(value)) return fail_here("number out of range");
    node.type = JsonNode::Type::kFloat;
    return node;
  }

  // Four hex digits of a \u escape.
  ReadResult<unsigned> parse_hex4() {
    // Hex digits of either case are accumulated, most significant first.
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_here("EOF while parsing a string");
      char c = peek();
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return fail_here("invalid escape");
      }
      value = value * 16 + digit;
      advance();
    }
    return value;
  }

  // Standard UTF-8 encoding in one to four bytes. For example, U+00E9 gives 0xC3 0xA9: 0xE9 >> 6
  // is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
  static void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Lone surrogates are refused: they have no UTF-8 form, and the writer could not give
  // back the text it read.
  ReadResult<char32_t> parse_unicode_escape() {
    auto first = parse_hex4();
    if (!first) return unexpected(std::move(first).error());
    // A low surrogate may not come first.
    if (*first >= 0xDC00 && *first <= 0xDFFF)
      return fail_here("lone leading surrogate in hex escape");
    if (*first < 0xD800 || *first > 0xDBFF) return static_cast<char32_t>(*first);
    if (at_end() || peek() != '\\') return fail_here("unexpected end of hex escape");
    advance();
    if (at_end() || peek() != 'u') return fail_here("unexpected end of hex escape");
    advance();
    auto second = parse_hex4();
    if (!second) return unexpected(std::move(second).error());
    if (*second < 0xDC00 || *second > 0xDFFF)
      return fail_here("lone leading surrogate in hex escape");
    return static_cast<char32_t>(0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00));
  }

  ReadResult<std::string> parse_string() {
    // Called with peek() on the opening quote.
    advance();  // the opening quote
    std::string out;
    while (true) {
      if (at_end()) return fail_here("EOF while parsing a string");
      char c = peek();
      if (c == '"') {
        advance();
        return out;
      }
      // Raw control bytes must be escaped. Bytes from 0x80 up are copied as they are;
      // parse_record_json has already checked that they form valid UTF-8.
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c != '\\') {
        out += c;
        advance();
        continue;
      }
      // The character after the backslash is consumed before the switch, so a bad escape is
      // reported one column past it.
      advance();
      if (at_end()) return fail_here("EOF while parsing a string");
      char escape = peek();
      advance();
      switch (escape) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto code = parse_unicode_escape();
          if (!code) return unexpected(std::move(code).error());
          append_utf8(out, *code);
          break;
        }
        default:
          return fail_here("invalid escape");
      }
    }
  }

  ReadResult<JsonNode> parse_array(std::size_t depth) {
    advance();
    JsonNode node;
    node.type = JsonNode::Type::kArray;
    skip_white_space();
    // An empty array returns at once. Any other content goes through the loop, where a comma
    // followed by ']' fails in parse_value, so a trailing comma is refused.
    if (!at_end() && peek() == ']') {
      advance();
      node.end = position();
      return node;
    }
    while (true) {
      skip_white_space();
      auto item = parse_value(depth);
      if (!item) return item;
      node.items.push_back(std::move(*item));
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing a list");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() != ']') return fail_here("expected `,` or `]`");
      advance();
      node.end = position();
      return node;
    }
  }

  // Members are kept in text order, including repeated keys, so RecordFields can report a
  // duplicate at its key_end.
  ReadResult<JsonNode> parse_object(std::size_t depth) {
    advance();
    JsonNode node;
    node.type = JsonNode::Type::kObject;
    skip_white_space();
    if (!at_end() && peek() == '}') {
      advance();
      node.end = position();
      return node;
    }
    while (true) {
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing an object");
      // This check also refuses a trailing comma before '}'.
      if (peek() != '"') return fail_here("key must be a string");
      JsonMember member;
      auto key = parse_string();
      if (!key) return unexpected(std::move(key).error());
      member.key = std::move(*key);
      // Taken just after the key's closing quote, so a duplicate or unknown word is reported
      // there.
      member.key_end = position();
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing an object");
      if (peek() != ':') return fail_here("expected `:`");
      advance();
      skip_white_space();
      auto value = parse_value(depth);
      if (!value) return value;
      member.value.push_back(std::move(*value));
      node.members.push_back(std::move(member));
      skip_white_space();
      if (at_end()) return fail_here("EOF while parsing an object");
      if (peek() == ',') {
        advance();
        continue;
      }
      if (peek() != '}') return fail_here("expected `,` or `}`");
      advance();
      node.end = position();
      return node;
    }
  }

  // A view: the parsed text must outlive the Parser. Nodes copy what they need, so the tree does
  // not depend on it.
  std::string_view text_;
  std::size_t offset_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 0;
};

}  // namespace

std::string format_read_error(const ReadError& error) {
  if (error.at.line == 0) return error.message;
  return error.message + " at line " + std::to_string(error.at.line) + " column " +
         std::to_string(error.at.column);
}

ReadResult<JsonNode> parse_record_json(std::string_view text) {
  // Checked before parsing, so parse_string can copy non-ASCII bytes without checking them again.
  if (!is_valid_utf8(text)) return unexpected(ReadError{"text is not valid UTF-8", {}});
  return Parser(text).document();
}

// All end and key_end positions stay {0, 0}. An object comes from an already built Json, so no
// repeated keys can arrive here, and members follow Json's own iteration order.
JsonNode node_from_json(const Json& value) {
  JsonNode node;
  switch (value.type()) {
    case Json::value_t::null:
      node.type = JsonNode::Type::kNull;
      break;
    case Json::value_t::boolean:
      node.type = JsonNode::Type::kBool;
      node.boolean = value.get<bool>();
      break;
    case Json::value_t::number_unsigned:
      node.type = JsonNode::Type::kUnsigned;
      node.unsigned_value = value.get<std::uint64_t>();
      node.text = value.dump();
      break;
    case Json::value_t::number_integer:
      // A signed Json integer that is not negative is treated like an unsigned one, so read_u64
      // accepts it. A negative one keeps unsigned_value at 0 and only its dumped spelling for
      // messages.
      node.type =
          value.get<std::int64_t>() < 0 ? JsonNode::Type::kNegative : JsonNode::Type::kUnsigned;
      node.unsigned_value =
          static_cast<std::uint64_t>(std::max<std::int64_t>(0, value.get<std::int64_t>()));
      node.text = value.dump();
      break;
    case Json::value_t::number_float:
      node.type = JsonNode::Type::kFloat;
      node.text = value.dump();
      break;
    case Json::value_t::string:
      node.type = JsonNode::Type::kString;
      node.text = value.get<std::string>();
      break;
    case Json::value_t::array:
      node.type = JsonNode::Type::kArray;
      for (const auto& item : value) node.items.push_back(node_from_json(item));
      break;
    case Json::value_t::object:
      node.type = JsonNode::Type::kObject;
      for (const auto& [key, member] : value.items()) {
        JsonMember converted;
        converted.key = key;
        converted.value.push_back(node_from_json(member));
        node.members.push_back(std::move(converted));
      }
      break;
    default:  // binary and discarded values never come from a parsed payload
      node.type = JsonNode::Type::kNull;
      break;
  }
  return node;
}

}  // namespace ombrel::transfers
