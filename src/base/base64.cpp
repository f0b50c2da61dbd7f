/*
 * Encodes and decodes base64 with a 64-symbol table and its reverse, both built at compile time.
 * The encoder packs three bytes into 24 bits and emits four 6-bit symbols, with a shorter tail for
 * one or two leftover bytes. The decoder adds 6 bits per symbol and emits a byte whenever at least
 * 8 are held, checking length and padding only at the end.
 */
#include "base/base64.hpp"

#include <array>
#include <cstdint>

namespace ombrel {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, so the decoder rejects it with one lookup.
constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto kReverse = make_reverse();

}  // namespace

std::string base64_encode(std::string_view bytes, bool pad) {
  std::string out;
  // Four output characters for each started group of three bytes, so 5 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One leftover byte gives two symbols and "==", two give three symbols and "="; "M" encodes as
  // "TQ==", or "TQ" unpadded.
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
  if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
  out += kAlphabet[(n >> 18) & 63];
  out += kAlphabet[(n >> 12) & 63];
  if (rest == 2) out += kAlphabet[(n >> 6) & 63];
  if (pad) out.append(rest == 1 ? "==" : "=");
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t accumulator = 0;
  int bits = 0;
  int symbols = 0;
  int padding = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding != 0) return std::nullopt;  // data after padding
    const std::int8_t value = kReverse[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    ++symbols;
    // `bits` counts the unconsumed low bits of the accumulator; the higher bits hold bytes already
    // emitted and are cut off by the 0xFF mask.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((accumulator >> bits) & 0xFF);
    }
  }
  // A lone symbol in the final group carries only 6 bits, too few for a byte, so that length is
  // refused; leftover bits of a 2- or 3-symbol tail are discarded.
  if (symbols % 4 == 1) return std::nullopt;
  // Padding, when present, must complete a group of four: "TQ=" is refused, while "TQ==" and "TQ"
  // both decode to "M".
  if (padding != 0 && (symbols + padding) % 4 != 0) return std::nullopt;
  // Padding alone, such as "====", passes the group check and is refused here.
  if (padding > 2) return std::nullopt;
  return out;
}

}  // namespace ombrel
