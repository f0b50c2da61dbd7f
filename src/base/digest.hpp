#pragma once

// The two digests SSH host keys need: SHA-256 for fingerprints and HMAC-SHA1 for hashed
// known_hosts patterns.

#include <string>
#include <string_view>

namespace ombrel {

// Raw 32-byte digest.
std::string sha256(std::string_view bytes);

// Lower-case hexadecimal digits of raw bytes, two per byte.
std::string hex_text(std::string_view bytes);

// Raw 20-byte HMAC.
std::string hmac_sha1(std::string_view key, std::string_view data);

// "SHA256:" and the unpadded base64 of the SHA-256 of a public-key blob, as ssh-keygen -l
// prints it.
std::string sha256_fingerprint_text(std::string_view key_blob);

}  // namespace ombrel
