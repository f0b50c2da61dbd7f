/*
 * Parses minisign public-key and signature texts into fixed-size byte arrays and checks signatures
 * with libsodium. Both verify entry points share one path. First, check_signing_key confirms
 * libsodium started and the key ids match. Then the data is reduced to the message the signature
 * covers: the BLAKE2b digest for "ED", the raw bytes for "Ed". Finally, verify_signed_message
 * checks the signature over that message, then the global signature over the signature plus the
 * trusted comment. The file variant differs only in how it obtains the message: chunked reads for
 * the digest, or a read-only mapping for legacy signatures.
 */
#include "app/minisign.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/base64.hpp"
#include "base/os_error.hpp"
#include "base/text_lines.hpp"

namespace ombrel::app {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Yields nullopt both for invalid Base64 and for a decoded length other than `size`, so callers
// can slice fixed offsets afterwards without further bounds checks.
std::optional<std::string> decode_exact(std::string_view line, std::size_t size) {
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return bytes;
}

// Copies exactly N bytes. The caller must supply at least N, which the exact-length decode and the
// fixed substr ranges below guarantee.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::memcpy(out.data(), bytes.data(), N);
}

// sodium_init runs once, on the first call, through the function-local static, and its result is
// cached. A failed start therefore makes every later verification fail the same way.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool ed25519_verifies(const std::array<std::uint8_t, 64>& signature, const std::uint8_t* message,
                      std::size_t size, const std::array<std::uint8_t, 32>& key) {
  return crypto_sign_verify_detached(signature.data(), message, size, key.data()) == 0;
}

using MinisignDigest = std::array<std::uint8_t, crypto_generichash_BYTES_MAX>;

// Runs before any hashing, reading or mapping, so a signature from another key is reported without
// touching the data.
Result<void> check_signing_key(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (!sodium_ready()) return unexpected(std::string("the crypto library did not start"));
  if (key.key_id != signature.key_id) {
    return unexpected(std::string("the signature was made with another key"));
  }
  return {};
}

// `message` is the digest for a hashed signature and the data itself for a legacy one.
Result<void> verify_signed_message(const MinisignPublicKey& key, const MinisignSignature& signature,
                                   const std::uint8_t* message, std::size_t size) {
  if (!ed25519_verifies(signature.signature, message, size, key.key))
    return unexpected(std::string("the signature does not match the data"));
  // The global signature covers the 64 signature bytes followed by the trusted comment text.
  // Editing the comment line breaks it even when the main signature still verifies.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (!ed25519_verifies(signature.global_signature, global.data(), global.size(), key.key)) {
    return unexpected(std::string("the global signature does not match the trusted comment"));
  }
  return {};
}

// Reads with pread from offset 0 upward, so the descriptor's own offset is neither used nor moved.
// EINTR retries the same offset, and a zero-byte read ends the loop.
Result<MinisignDigest> minisign_file_digest(int fd) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> buffer(256 * 1024);
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return unexpected("cannot read the signed file: " + os_error_text(errno));
    }
    crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  MinisignDigest digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() != 2) return unexpected(std::string("expected two lines"));
  if (!lines[0].starts_with(kUntrustedPrefix)) {
    return unexpected(std::string("the first line is not an untrusted comment"));
  }
  // 42 bytes is 2 algorithm bytes ("Ed") + an 8-byte key id + a 32-byte Ed25519 key, taken at
  // offsets 0, 2 and 10.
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
  // 74 bytes is 2 algorithm bytes + an 8-byte key id + a 64-byte signature. "ED" marks a signature
  // over the digest, "Ed" one over the raw data, and anything else is refused.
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
  // The text after the prefix is kept byte for byte, because the global signature is checked
  // against exactly these bytes.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_exact(lines[3], 64);
  if (!global)
    return unexpected(std::string("the global signature line is not 64 bytes of base64"));
  copy_into(signature.global_signature, *global);
  return signature;
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::string_view data) {
  if (auto checked = check_signing_key(key, signature); !checked) return checked;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  // A legacy signature is checked over the bytes as given. A hashed one uses a one-shot digest of
  // the same length that minisign_file_digest produces, so both paths verify the same message.
  if (!signature.hashed) return verify_signed_message(key, signature, bytes, data.size());
  MinisignDigest digest{};
  crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
  return verify_signed_message(key, signature, digest.data(), digest.size());
}

Result<void> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                  int fd) {
  if (auto checked = check_signing_key(key, signature); !checked) return checked;
  if (signature.hashed) {
    auto digest = minisign_file_digest(fd);
    if (!digest) return unexpected(std::move(digest.error()));
    return verify_signed_message(key, signature, digest->data(), digest->size());
  }
  // A legacy signature needs every byte at once, so st_size sets the mapping length.
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return unexpected("cannot read the signed file: " + os_error_text(errno));
  const auto size = static_cast<std::size_t>(info.st_size);
  static constexpr std::uint8_t kNothing = 0;
  // mmap refuses a zero length, so an empty file is verified as zero bytes through a non-null
  // pointer instead.
  if (size == 0) return verify_signed_message(key, signature, &kNothing, 0);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED)
    return unexpected("cannot read the signed file: " + os_error_text(errno));
  // The mapping is released after the check whatever its outcome, and only then is the result
  // returned.
  auto verified =
      verify_signed_message(key, signature, static_cast<const std::uint8_t*>(mapped), size);
  ::munmap(mapped, size);
  return verified;
}

}  // namespace ombrel::app
