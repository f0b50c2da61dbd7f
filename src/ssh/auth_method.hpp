#pragma once

#include <optional>
#include <string>
#include <variant>

namespace ombrel::ssh {

// The identities of the user's SSH agent (SSH_AUTH_SOCK), offered one at a time.
struct AgentAuth {
  friend bool operator==(const AgentAuth&, const AgentAuth&) = default;
};

struct PasswordAuth {
  std::string password;
  friend bool operator==(const PasswordAuth&, const PasswordAuth&) = default;
};

struct KeyFileAuth {
  std::string path;  // may be empty; authentication then fails on its own
  std::optional<std::string> passphrase;
  friend bool operator==(const KeyFileAuth&, const KeyFileAuth&) = default;
};

// Exactly one method is tried per hop: the one the host profile names.
using AuthMethod = std::variant<AgentAuth, PasswordAuth, KeyFileAuth>;

}  // namespace ombrel::ssh
