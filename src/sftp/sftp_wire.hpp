#pragma once

// The byte layer of SFTP version 3: big-endian integers and length-prefixed strings, read
// with every length checked against what is left of the packet. A length that points past
// the packet is an error value, never a read past the buffer.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::sftp {

class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : bytes_(bytes) {}

  Result<std::uint8_t> u8();
  Result<std::uint32_t> u32();
  Result<std::uint64_t> u64();
  // A u32 length and that many bytes, viewed in place.
  Result<std::string_view> string();
  // Everything not read yet.
  std::string_view rest();

  std::size_t remaining() const { return bytes_.size() - offset_; }

 private:
  Result<std::string_view> take(std::size_t count, std::string_view what);

  std::string_view bytes_;
  std::size_t offset_ = 0;
};

class WireWriter {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void u32(std::uint32_t value);
  void u64(std::uint64_t value);
  void string(std::string_view value);
  void raw(std::string_view value) { bytes_.append(value); }

  std::string& bytes() { return bytes_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

}  // namespace ombrel::sftp
