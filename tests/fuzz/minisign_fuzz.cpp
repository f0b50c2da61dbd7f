// minisign texts from outside: any bytes as a signature file and as a public key file must
// parse or fail without harm, and a parsed signature written back parses to the same fields.
// The same bytes as signed data: signatures made here with libsodium (both kinds) verify,
// and no longer do once the data or the trusted comment changes.

#include <array>
#include <cstdint>
#include <string>

#include <sodium.h>

#include "app/minisign.hpp"
#include "base/base64.hpp"
#include "tests/fuzz/fuzz_check.hpp"

namespace {

using ombrel::app::MinisignPublicKey;
using ombrel::app::MinisignSignature;

// Raw bytes of a fixed-size array as a std::string.
template <class Array>
std::string bytes_of(const Array& array) {
  return std::string(reinterpret_cast<const char*>(array.data()), array.size());
}

// Writes a signature file back: the base64 line holds the tag ("ED" for hashed, "Ed" for plain),
// the key id and the signature, followed by the trusted comment and the base64 global signature.
std::string signature_text(const MinisignSignature& signature) {
  const std::string line = std::string(signature.hashed ? "ED" : "Ed") +
                           bytes_of(signature.key_id) + bytes_of(signature.signature);
  return "untrusted comment: fuzz\n" + ombrel::base64_encode(line) +
         "\ntrusted comment: " + signature.trusted_comment + "\n" +
         ombrel::base64_encode(bytes_of(signature.global_signature)) + "\n";
}

// The fixed seed gives every run the same key pair.
struct Signer {
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};
  Signer() {
    FUZZ_CHECK(sodium_init() >= 0);
    std::array<std::uint8_t, 32> seed{};
    seed.fill(7);
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  }

  // The hashed kind signs a 64-byte BLAKE2b digest of the data, the plain kind the data itself.
  // The global signature covers the signature bytes followed by the trusted comment, so changing
  // either breaks it.
  MinisignSignature sign(std::string_view data, bool hashed, std::string comment) const {
    MinisignSignature signature;
    signature.hashed = hashed;
    // The same eight bytes key_text puts in the public key, so the key ids agree.
    signature.key_id = {1, 2, 3, 4, 5, 6, 7, 8};
    signature.trusted_comment = std::move(comment);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    std::array<std::uint8_t, 64> digest{};
    if (hashed) crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
    crypto_sign_detached(signature.signature.data(), nullptr, hashed ? digest.data() : bytes,
                         hashed ? digest.size() : data.size(), secret_key.data());
    const std::string global = bytes_of(signature.signature) + signature.trusted_comment;
    crypto_sign_detached(signature.global_signature.data(), nullptr,
                         reinterpret_cast<const std::uint8_t*>(global.data()), global.size(),
                         secret_key.data());
    return signature;
  }

  // The key line is "Ed", the key id bytes 1 to 8, then the 32-byte public key, base64-encoded.
  std::string key_text() const {
    return "untrusted comment: minisign public key\n" +
           ombrel::base64_encode("Ed" + std::string("\1\2\3\4\5\6\7\10", 8) + bytes_of(public_key));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Static, so sodium_init and the key derivation happen once per process.
  static const Signer signer;
  const std::string_view text = ombrel::fuzz::as_text(data, size);

  (void)ombrel::app::parse_minisign_public_key(text);
  if (auto parsed = ombrel::app::parse_minisign_signature(text)) {
    // A parsed signature written back must parse to the same five fields.
    auto again = ombrel::app::parse_minisign_signature(signature_text(*parsed));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->hashed == parsed->hashed && again->key_id == parsed->key_id &&
               again->signature == parsed->signature &&
               again->trusted_comment == parsed->trusted_comment &&
               again->global_signature == parsed->global_signature);
  }

  auto key = ombrel::app::parse_minisign_public_key(signer.key_text());
  FUZZ_CHECK(key.has_value());
  // A comment is one line; the rest of the input is the data.
  const std::size_t cut = std::min(text.find_first_of("\r\n"), std::min<std::size_t>(size, 16));
  const std::string comment(text.substr(0, cut));
  // Both signature kinds must verify over the exact input.
  for (const bool hashed : {true, false}) {
    const MinisignSignature signature = signer.sign(text, hashed, comment);
    auto parsed = ombrel::app::parse_minisign_signature(signature_text(signature));
    FUZZ_CHECK(parsed.has_value());
    FUZZ_CHECK(ombrel::app::verify_minisign(*key, *parsed, text).has_value());
    std::string changed(text);
    // One appended byte must make verification fail.
    changed.push_back('x');
    FUZZ_CHECK(!ombrel::app::verify_minisign(*key, *parsed, changed).has_value());
    MinisignSignature other_comment = *parsed;
    // A changed trusted comment must fail through the global signature.
    other_comment.trusted_comment += "!";
    FUZZ_CHECK(!ombrel::app::verify_minisign(*key, other_comment, text).has_value());
  }
  return 0;
}
