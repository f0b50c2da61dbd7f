// The SSH agent's replies: the input is the body of an identities answer (what follows
// the length frame). Whatever the bytes, reading gives identities or a reason; every key
// read back from its own blob is the same key, and a certificate's certified key reads as
// a plain key of the certificate's base type.

#include "base/utf8.hpp"
#include "ssh/agent/agent_wire.hpp"
#include "tests/fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ombrel;
  const std::span<const std::uint8_t> body(data, size);
  // The same bytes as a lone key blob, the other thing the client reads.
  if (auto key = ssh::read_agent_key(body)) FUZZ_CHECK(key->blob.size() == size);

  auto identities = ssh::read_identities_answer(body);
  if (!identities) {
    FUZZ_CHECK(!identities.error().empty());
    return 0;
  }
  for (const auto& identity : *identities) {
    FUZZ_CHECK(is_valid_utf8(identity.comment));
    auto again = ssh::read_agent_key(identity.key.blob);
    FUZZ_CHECK(again && again->algorithm == identity.key.algorithm &&
               again->public_key_blob == identity.key.public_key_blob);
    if (identity.key.certificate) {
      auto plain = ssh::read_agent_key(identity.key.public_key_blob);
      FUZZ_CHECK(plain && !plain->certificate);
      FUZZ_CHECK(identity.key.algorithm.starts_with(
          plain->algorithm.substr(0, plain->algorithm.find('@'))));
    }
    FUZZ_CHECK(ssh::sha256_fingerprint(identity.key.public_key_blob).size() == 50);
  }
  return 0;
}
