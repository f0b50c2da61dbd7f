/*
 * Copies well-formed UTF-8 unchanged and replaces each ill-formed part with the replacement
 * character. decode_utf8_lossy walks the input once. At each position, sequence_length says how
 * many bytes to copy, or how many to skip under one replacement.
 */
#include "ssh/lossy_utf8.hpp"

namespace ombrel::ssh {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or the length of its maximal ill-formed
// subpart as a negative number.
int sequence_length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // The first continuation byte's range is narrowed: E0 and F0 exclude overlong forms, ED excludes
  // surrogates, and F4 excludes values above U+10FFFF. C0, C1 and F5 up return -1.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    // A sequence cut off by the end counts only the bytes present: E2 82 at the end returns -2,
    // giving one replacement.
    if (i + k >= s.size()) return -k;
    const unsigned char b = byte(i + k);
    const unsigned char low = k == 1 ? lo : 0x80;
    const unsigned char high = k == 1 ? hi : 0xBF;
    if (b < low || b > high) return -k;
  }
  return need + 1;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int length = sequence_length(bytes, i);
    if (length > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else {
      out.append(kReplacement);
      // Each step advances at least one byte, so the loop ends.
      i += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

}  // namespace ombrel::ssh
