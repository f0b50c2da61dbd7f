/*
 * Reads and writes the big-endian integers and u32-length-prefixed strings of SFTP packets:
 * WireReader walks a borrowed byte view with a moving offset, and WireWriter appends to a string
 * it owns.
 */
#include "sftp/sftp_wire.hpp"

namespace ombrel::sftp {

Result<std::string_view> WireReader::take(std::size_t count, std::string_view what) {
  // Comparing against remaining() instead of adding to the offset cannot overflow, and a refused
  // read leaves the offset where it was.
  if (count > remaining()) {
    return unexpected("malformed packet: " + std::string(what) + " of " + std::to_string(count) +
                      " bytes past the end of the packet");
  }
  std::string_view taken = bytes_.substr(offset_, count);
  offset_ += count;
  return taken;
}

Result<std::uint8_t> WireReader::u8() {
  auto byte = take(1, "byte");
  if (!byte) return unexpected(std::move(byte).error());
  return static_cast<std::uint8_t>((*byte)[0]);
}

Result<std::uint32_t> WireReader::u32() {
  auto bytes = take(4, "integer");
  if (!bytes) return unexpected(std::move(bytes).error());
  std::uint32_t value = 0;
  // Bytes are folded most significant first, e.g. 00 00 01 02 gives 258.
  for (char c : *bytes) value = (value << 8) | static_cast<std::uint8_t>(c);
  return value;
}

Result<std::uint64_t> WireReader::u64() {
  auto bytes = take(8, "integer");
  if (!bytes) return unexpected(std::move(bytes).error());
  std::uint64_t value = 0;
  for (char c : *bytes) value = (value << 8) | static_cast<std::uint8_t>(c);
  return value;
}

Result<std::string_view> WireReader::string() {
  auto length = u32();
  if (!length) return unexpected(std::move(length).error());
  // The returned view points into the reader's source bytes, so it is valid only while that buffer
  // lives.
  return take(*length, "string");
}

std::string_view WireReader::rest() {
  std::string_view left = bytes_.substr(offset_);
  offset_ = bytes_.size();
  return left;
}

void WireWriter::u32(std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(value >> shift));
}

void WireWriter::u64(std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(value >> shift));
}

void WireWriter::string(std::string_view value) {
  u32(static_cast<std::uint32_t>(value.size()));
  bytes_.append(value);
}

}  // namespace ombrel::sftp
