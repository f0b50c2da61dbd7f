#pragma once

// The hook through which the connection manager decides about a server's host key. It is
// asked once per handshake, before any authentication; the SSH layer owns the interface
// and the layer that keeps the known_hosts file implements it.

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>

#include "base/app_error.hpp"

namespace ombrel::ssh {

struct ServerHostKey {
  std::string host;  // the hop's host as configured
  std::uint16_t port = 22;
  std::string key_type;     // algorithm name, e.g. ssh-ed25519
  std::string blob;         // the public-key blob
  std::string fingerprint;  // sha256_fingerprint_text of the blob
};

// How long the verifier may keep the handshake waiting.
struct HostKeyWait {
  std::chrono::steady_clock::time_point deadline;  // the handshake's own limit
  std::stop_token stop;                            // the connect was abandoned
};

class HostKeyVerifier {
 public:
  virtual ~HostKeyVerifier() = default;
  // Runs on the session's own thread and may block it (file reads, a prompt waiting for
  // the user) until the key is decided, `wait.deadline` passes or `wait.stop` is requested.
  // An error text ends the handshake and reaches the caller unchanged.
  virtual Result<void> verify(const ServerHostKey& key, const HostKeyWait& wait) = 0;
};

}  // namespace ombrel::ssh
