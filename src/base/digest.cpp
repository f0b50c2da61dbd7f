/*
 * Computes SHA-256 and HMAC-SHA1 with OpenSSL's one-shot EVP calls, returns raw digest bytes in a
 * std::string, and formats them as hex or as an SSH fingerprint built on sha256. A failure inside
 * the library aborts the process instead of returning an error.
 */
#include "base/digest.hpp"

#include <cstdlib>

#include <openssl/evp.h>

#include "base/base64.hpp"

namespace ombrel {

std::string sha256(std::string_view bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha256(), nullptr) != 1)
    std::abort();
  // EVP_Digest sets length, 32 for SHA-256, so only those bytes of the larger buffer are kept.
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string hex_text(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    // High nibble first: the byte 0x3c gives "3c".
    text.push_back(kDigits[value >> 4]);
    text.push_back(kDigits[value & 0x0f]);
  }
  return text;
}

std::string hmac_sha1(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, sizeof out,
                &length) == nullptr) {
    std::abort();
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

std::string sha256_fingerprint_text(std::string_view key_blob) {
  return "SHA256:" + base64_encode(sha256(key_blob), false);
}

}  // namespace ombrel
