#pragma once

// key_fingerprint: the fingerprint of a key file as `ssh-keygen -lf` prints it.

#include <chrono>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/child_process.hpp"
#include "base/json.hpp"

namespace ombrel::app {

struct KeyFingerprint {
  std::string fingerprint;
  std::string key_type;                // may be empty
  std::optional<std::string> comment;  // absent when there is none
  friend bool operator==(const KeyFingerprint&, const KeyFingerprint&) = default;
};
void to_json(Json& out, const KeyFingerprint& key);

// ssh-keygen has no limit of its own: a path naming a FIFO would block it on open for ever.
inline constexpr std::chrono::milliseconds kKeygenTimeLimit{10'000};

// Reads the outcome of `ssh-keygen -lf`: "<bits> <fingerprint> [comment ...] [(<type>)]".
Result<KeyFingerprint> read_keygen_outcome(const ChildOutput& outcome);

// Blocking: runs `ssh-keygen -lf <key_path>` (the path exactly as given), killed after `limit`.
Result<KeyFingerprint> fingerprint_key_file(const std::string& key_path,
                                            std::chrono::milliseconds limit);

// The command: fingerprint_key_file on the blocking pool with the scaled limit.
asio::awaitable<Result<KeyFingerprint>> key_fingerprint(std::string key_path);

}  // namespace ombrel::app
