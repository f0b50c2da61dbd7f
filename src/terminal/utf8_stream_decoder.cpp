#include "terminal/utf8_stream_decoder.hpp"

#include <cstdint>
#include <cstring>

namespace ombrel::terminal {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

enum class Step { kValid, kInvalid, kIncomplete };

struct Scan {
  Step step;
  std::size_t length;  // bytes of the valid character or of the invalid subpart
};

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Classifies the sequence starting at `at` by the well-formed table of UTF-8: a valid
// character, a maximal invalid subpart, or the beginning of a character cut by the end.
Scan scan_one(const std::uint8_t* bytes, std::size_t size, std::size_t at) {
  const std::uint8_t lead = bytes[at];
  if (lead < 0x80) return {Step::kValid, 1};
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    low = 0xA0;
  } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    length = 3;
  } else if (lead == 0xED) {
    length = 3;
    high = 0x9F;
  } else if (lead == 0xF0) {
    length = 4;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    high = 0x8F;
  } else {
    return {Step::kInvalid, 1};
  }
  if (at + 1 >= size) return {Step::kIncomplete, size - at};
  if (bytes[at + 1] < low || bytes[at + 1] > high) return {Step::kInvalid, 1};
  for (std::size_t k = 2; k < length; ++k) {
    if (at + k >= size) return {Step::kIncomplete, size - at};
    if (!is_continuation(bytes[at + k])) return {Step::kInvalid, k};
  }
  return {Step::kValid, length};
}

// Decodes `input`; when `carry` is given, an incomplete tail is stored there instead of
// being replaced. Returns the number of bytes carried.
std::size_t decode_into(std::string_view input, std::string& out, char* carry) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
  const std::size_t size = input.size();
  out.reserve(out.size() + size);
  std::size_t run_start = 0;
  std::size_t at = 0;
  while (at < size) {
    // ASCII dominates terminal output; skip it eight bytes at a time.
    while (at + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at, 8);
      if (word & 0x8080808080808080ULL) break;
      at += 8;
    }
    if (at >= size) break;
    const Scan scan = scan_one(bytes, size, at);
    if (scan.step == Step::kValid) {
      at += scan.length;
      continue;
    }
    out.append(input.data() + run_start, at - run_start);
    if (scan.step == Step::kIncomplete && carry != nullptr) {
      std::memcpy(carry, bytes + at, scan.length);
      return scan.length;
    }
    out.append(kReplacement);
    at += scan.length;
    run_start = at;
  }
  out.append(input.data() + run_start, size - run_start);
  return 0;
}

}  // namespace

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string out;
  if (carried_ == 0) {
    carried_ = decode_into(bytes, out, carry_);
    return out;
  }
  std::string joined(carry_, carried_);
  joined.append(bytes);
  carried_ = decode_into(joined, out, carry_);
  return out;
}

std::string Utf8StreamDecoder::finish() {
  if (carried_ == 0) return {};
  std::string out;
  decode_into(std::string_view(carry_, carried_), out, nullptr);
  carried_ = 0;
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  decode_into(bytes, out, nullptr);
  return out;
}

}  // namespace ombrel::terminal
