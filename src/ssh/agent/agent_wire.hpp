#pragma once

// The SSH agent protocol as the client speaks it: framing, the identities request and its
// answer, and the public key blobs inside it (plain keys and OpenSSH certificates). Pure
// byte handling; agent_client does the I/O.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/app_error.hpp"

namespace ombrel::ssh {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kAgentFailure = 5;
inline constexpr std::uint8_t kAgentRequestIdentities = 11;
inline constexpr std::uint8_t kAgentIdentitiesAnswer = 12;
// OpenSSH's agent refuses messages above this size; so do we.
inline constexpr std::uint32_t kAgentMaxMessage = 256 * 1024;

struct AgentKey {
  std::string algorithm;  // the blob's key type; for a certificate, the certificate type
  bool certificate = false;
  Bytes blob;             // the blob as the agent sent it (what authentication presents)
  Bytes public_key_blob;  // the plain public key: the blob itself, or the certified key
};

struct AgentIdentity {
  AgentKey key;
  std::string comment;  // bytes that are not UTF-8 are replaced by U+FFFD
};

// The wire's big-endian uint32, and its string: the length as a uint32, then the bytes.
void put_u32(Bytes& out, std::uint32_t value);
void put_string(Bytes& out, std::span<const std::uint8_t> value);

// A message with its 4-byte big-endian length in front.
Bytes frame_agent_message(std::span<const std::uint8_t> body);

// Reads a public key blob. Known key types are checked field by field, certificates are
// taken apart; an unknown plain type is kept as it is.
Result<AgentKey> read_agent_key(std::span<const std::uint8_t> blob);

// Reads the body of the agent's reply to a request-identities message.
Result<std::vector<AgentIdentity>> read_identities_answer(std::span<const std::uint8_t> body);

// "SHA256:" and the unpadded base64 of the SHA-256 digest of `public_key_blob`.
std::string sha256_fingerprint(std::span<const std::uint8_t> public_key_blob);

}  // namespace ombrel::ssh
