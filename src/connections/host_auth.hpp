#pragma once

// Turning a host profile's authentication block into credentials for one hop, with the
// secrets looked up by id: first among the quick-connect secrets kept in memory, then in the
// vault (never for quick-connect ids).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/vault.hpp"
#include "base/app_error.hpp"
#include "connections/host_profile.hpp"
#include "ssh/auth_method.hpp"

namespace ombrel::connections {

// The same credentials the session authenticates with.
using AgentLogin = ssh::AgentAuth;
using PasswordLogin = ssh::PasswordAuth;
using KeyFileLogin = ssh::KeyFileAuth;
using HopLogin = ssh::AuthMethod;

// What one hop of a connection needs.
struct ResolvedHost {
  std::string host;
  std::string username;
  HopLogin auth;
  std::uint16_t port = 0;
  friend bool operator==(const ResolvedHost&, const ResolvedHost&) = default;
};

// Where secrets come from. `quick` is the in-memory quick-connect store (none when not set);
// `vault` the credential vault (the process vault when not set).
struct SecretSources {
  std::function<std::optional<std::string>(const std::string& id)> quick;
  app::Vault* vault = nullptr;
};

// The secret of `id`: none without an id, a quick-connect hit, none for any other
// "quick-" id, else the vault's answer (its errors unchanged).
Result<std::optional<std::string>> resolve_secret(const std::optional<std::string>& id,
                                                  const SecretSources& sources = {});

// Fails with "ssh.host_config_missing" when the block names no known type, and with
// "ssh.password_missing_in_vault" when a password login has no non-empty secret.
Result<ResolvedHost> resolve_host_auth(const HostProfile& profile,
                                       const SecretSources& sources = {});

// The profile of a jump host: the one its registry entry holds (`from_registry`, when given
// and it knows the host), else the first element of "/hosts/hosts" in `config` with that
// id. None, or one that does not read: "ssh.host_config_missing".
using RegistryProfileLookup = std::function<std::optional<HostProfile>(const std::string& id)>;
Result<HostProfile> find_host_profile(const std::string& id, const Json& config,
                                      const RegistryProfileLookup& from_registry = nullptr);

}  // namespace ombrel::connections
