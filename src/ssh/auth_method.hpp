#pragma once

#include <optional>
#include <string>
#include <variant>

namespace ombrel::ssh {

struct PasswordAuth {
  std::string password;
};

struct KeyFileAuth {
  std::string path;
  std::optional<std::string> passphrase;
};

// Exactly one method is tried per hop: the one the host profile names.
using AuthMethod = std::variant<PasswordAuth, KeyFileAuth>;

}  // namespace ombrel::ssh
