/*
 * Decodes UTF-8 one sequence at a time with decode_at, which checks only the lead and continuation
 * bit patterns. is_valid_utf8 adds the overlong, surrogate and range checks on top of it. The trim
 * walks inward over white space from both ends, stepping backward through start_of_last.
 */
#include "base/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace ombrel {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;  // 0 when the bytes are not a valid sequence
};

// Decodes the sequence starting at `pos`.
Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return {0, 0};
  }
  // A sequence cut off by the end of the text is invalid rather than read past the end.
  if (pos + length > text.size()) return {0, 0};
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t continuation = byte(pos + i);
    if ((continuation & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (continuation & 0x3F);
  }
  return {cp, length};
}

// Finds where the code point that ends just before `end` starts, or `end` when the bytes
// before it are not a valid sequence.
std::size_t start_of_last(std::string_view text, std::size_t end) {
  std::size_t start = end;
  // Backs up over continuation bytes to a possible lead; if four bytes are all continuations,
  // start stays at end minus four and the decode there fails.
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    start = end - back;
    if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) break;
  }
  const Decoded decoded = decode_at(text, start);
  // The decoded sequence must end exactly at `end`, so a lead whose sequence would run past `end`
  // is rejected.
  return decoded.length != 0 && start + decoded.length == end ? start : end;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded decoded = decode_at(text, pos);
    if (decoded.length == 0) return false;
    const char32_t cp = decoded.code_point;
    // Indexed by sequence length: two bytes must encode at least 0x80, three at least 0x800, four
    // at least 0x10000, else the form is overlong; C0 80 decodes to 0 and fails.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[decoded.length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    pos += decoded.length;
  }
  return true;
}

bool is_unicode_white_space(char32_t cp) {
  switch (cp) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // Covers U+2000 through U+200A, the spaces left out of the case list.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded decoded = decode_at(text, begin);
    if (decoded.length == 0 || !is_unicode_white_space(decoded.code_point)) break;
    begin += decoded.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = start_of_last(text, end);
    // An invalid tail, or a code point reaching back into the part already trimmed from the front,
    // stops the trim.
    if (start == end || start < begin) break;
    if (!is_unicode_white_space(decode_at(text, start).code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace ombrel
