#pragma once

// How the connection manager reads a host's password or key passphrase by its secret id.

#include <optional>
#include <string>
#include <string_view>

#include "app/vault.hpp"
#include "base/app_error.hpp"

namespace ombrel::connections {

// Quick-connect hosts keep their secrets in memory for the session only, under ids that
// begin with this prefix.
inline constexpr std::string_view kQuickSecretPrefix = "quick-";

// The vault's secret for `id`; nullopt for quick-connect ids, which are never looked up
// there, so that a vault entry of the same name cannot stand in for a quick-connect secret.
// The in-memory quick-connect secrets are consulted before this.
Result<std::optional<std::string>> lookup_stored_secret(app::Vault& vault, const std::string& id);

}  // namespace ombrel::connections
