/*
 * Text helpers the parsers share. Line splitting and trimming are delegated to the base library.
 * Words are split on Unicode white space decoded from UTF-8, and numbers parse only when the whole
 * field is a number. Case mapping touches ASCII letters only.
 */
#include "hosttools/text_lines.hpp"

#include <charconv>

#include "base/text_lines.hpp"
#include "base/utf8.hpp"

namespace ombrel::hosttools {
namespace {

// The length of the UTF-8 sequence at `text[at]` and whether it is white space; a byte that
// starts no valid sequence counts as one non-space character.
std::pair<std::size_t, bool> next_char(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // ASCII bytes need no decoding.
  if (lead < 0x80) return {1, is_unicode_white_space(lead)};
  std::size_t length = 0;
  char32_t code = 0;
  // Lead bytes 110xxxxx, 1110xxxx and 11110xxx start 2-, 3- and 4-byte sequences. A continuation
  // byte or 0xF8 and above as a lead is one non-space byte.
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {1, false};
  }
  // A sequence cut short by the end of the text is taken one byte at a time.
  if (at + length > text.size()) return {1, false};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {1, false};
    // For C2 A0: 0x02 shifted by six, or-ed with 0x20, gives 0xA0.
    code = (code << 6) | (next & 0x3F);
  }
  return {length, is_unicode_white_space(code)};
}

template <class T>
std::optional<T> parse_integer(std::string_view text, bool allow_minus) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  } else if (!allow_minus && text.starts_with('-')) {
    return std::nullopt;
  }
  // from_chars takes no leading '+', so one '+' is stripped by hand. A second one, as in "++5",
  // fails.
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing text such as "12abc", or a value out of range, yields nothing.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string_view> reply_lines(std::string_view text) { return split_lines(text); }

std::string_view trimmed(std::string_view text) { return trim_unicode_white_space(text); }

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::size_t start = std::string_view::npos;
  while (at < text.size()) {
    const auto [length, space] = next_char(text, at);
    // A word ends at the first space after it, so runs of spaces make no empty words.
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
    at += length;
  }
  // The last word has no trailing space to end it.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::string join_words(const std::vector<std::string_view>& words, std::size_t first) {
  std::string joined;
  // If first is at or past the end, the result is an empty string.
  for (std::size_t i = first; i < words.size(); ++i) {
    if (i != first) joined += ' ';
    joined += words[i];
  }
  return joined;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  return parse_integer<std::uint64_t>(text, false);
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  return parse_integer<std::uint32_t>(text, false);
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
  return parse_integer<std::int32_t>(text, true);
}

std::optional<float> parse_f32(std::string_view text) {
  bool negative = false;
  // Both signs are stripped and a '-' is applied afterwards. "-0.5" gives 0.5, then -0.5; "-+1"
  // and "+-1" fail. from_chars also accepts "inf" and "nan".
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Only A to Z change. Bytes of UTF-8 sequences are all 0x80 or above, so they pass through
    // untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace ombrel::hosttools
