#pragma once

// Checking minisign signatures: the public-key and signature file texts, the key id, both
// signature kinds (Ed25519 over the BLAKE2b-512 digest of the data, and the legacy one over
// the data itself) and the global signature that binds the trusted comment. Plugin packages
// and update packages are verified with it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::app {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool hashed = false;  // "ED": over the BLAKE2b-512 digest; "Ed": over the data
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The two lines of a public key file: "untrusted comment: ..." and the Base64 key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// The four lines of a signature file: untrusted comment, signature, "trusted comment: ...",
// global signature. A line feed may end the last line; carriage returns before line feeds
// are dropped.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The reason names the first check that failed: the key id, the signature, or the global
// signature over the signature and the trusted comment.
Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::string_view data);

// verify_minisign for the whole content of an open regular file, whatever its offset. A
// hashed signature reads the file piece by piece into the digest, so a large package is never
// held in memory; a legacy one signs the bytes themselves and maps the file.
Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                  int fd);

}  // namespace ombrel::app
