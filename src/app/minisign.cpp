#include "app/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

#include "base/base64.hpp"
#include "base/text_lines.hpp"

namespace ombrel::app {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::string> decode_exact(std::string_view line, std::size_t size) {
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool ed25519_verifies(const std::array<std::uint8_t, 64>& signature, const std::uint8_t* message,
                      std::size_t size, const std::array<std::uint8_t, 32>& key) {
  return crypto_sign_verify_detached(signature.data(), message, size, key.data()) == 0;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 2) return unexpected(std::string("expected two lines"));
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return unexpected(std::string("the first line is not an untrusted comment"));
  }
  auto bytes = decode_exact(lines[1], 42);
  if (!bytes) return unexpected(std::string("the key line is not 42 bytes of base64"));
  if (bytes->compare(0, 2, "Ed") != 0) return unexpected(std::string("unsupported key algorithm"));
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 4) return unexpected(std::string("expected four lines"));
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return unexpected(std::string("the first line is not an untrusted comment"));
  }
  auto signature_bytes = decode_exact(lines[1], 74);
  if (!signature_bytes)
    return unexpected(std::string("the signature line is not 74 bytes of base64"));
  MinisignSignature signature;
  const std::string_view algorithm = std::string_view(*signature_bytes).substr(0, 2);
  if (algorithm == "ED") {
    signature.hashed = true;
  } else if (algorithm != "Ed") {
    return unexpected(std::string("unsupported signature algorithm"));
  }
  copy_into(signature.key_id, std::string_view(*signature_bytes).substr(2, 8));
  copy_into(signature.signature, std::string_view(*signature_bytes).substr(10, 64));
  if (!lines[2].starts_with(kTrustedPrefix)) {
    return unexpected(std::string("the third line is not a trusted comment"));
  }
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_exact(lines[3], 64);
  if (!global)
    return unexpected(std::string("the global signature line is not 64 bytes of base64"));
  copy_into(signature.global_signature, *global);
  return signature;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::string_view data) {
  if (!sodium_ready()) return unexpected(std::string("the crypto library did not start"));
  if (key.key_id != signature.key_id) {
    return unexpected(std::string("the signature was made with another key"));
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  bool verified = false;
  if (signature.hashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
    verified = ed25519_verifies(signature.signature, digest.data(), digest.size(), key.key);
  } else {
    verified = ed25519_verifies(signature.signature, bytes, data.size(), key.key);
  }
  if (!verified) return unexpected(std::string("the signature does not match the data"));
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verifies(signature.global_signature, global.data(), global.size(), key.key)) {
    return unexpected(std::string("the global signature does not match the trusted comment"));
  }
  return {};
}

}  // namespace ombrel::app
