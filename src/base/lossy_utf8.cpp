#include "base/lossy_utf8.hpp"

#include <cstdint>

namespace ombrel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadRule {
  std::size_t continuations;
  std::uint8_t first_low;  // the range allowed for the first continuation byte
  std::uint8_t first_high;
};

// The well-formed byte sequences of Unicode's table 3-7, by their lead byte; continuations
// 0 means the lead byte can never start a sequence.
LeadRule rule_for(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {0, 0, 0};
}

// Copies the well-formed sequences of `bytes` to `out` and hands each maximal ill-formed
// subpart to `ill_formed`.
template <class IllFormed>
void walk_utf8(std::string_view bytes, std::string& out, IllFormed ill_formed) {
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[pos]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++pos;
      continue;
    }
    const LeadRule rule = rule_for(lead);
    std::size_t taken = 1;
    bool complete = rule.continuations != 0;
    for (std::size_t i = 0; complete && i < rule.continuations; ++i) {
      if (pos + taken >= bytes.size()) {
        complete = false;
        break;
      }
      const auto byte = static_cast<std::uint8_t>(bytes[pos + taken]);
      const std::uint8_t low = i == 0 ? rule.first_low : 0x80;
      const std::uint8_t high = i == 0 ? rule.first_high : 0xBF;
      if (byte < low || byte > high) {
        complete = false;
        break;
      }
      ++taken;
    }
    if (complete) {
      out.append(bytes.substr(pos, taken));
    } else {
      ill_formed(bytes.substr(pos, taken));
    }
    pos += taken;
  }
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  walk_utf8(bytes, out, [&](std::string_view) { out.append(kReplacement); });
  return out;
}

std::string escape_invalid_utf8(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  walk_utf8(bytes, out, [&](std::string_view ill_formed) {
    for (const char c : ill_formed) {
      const auto byte = static_cast<std::uint8_t>(c);
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  });
  return out;
}

}  // namespace ombrel
