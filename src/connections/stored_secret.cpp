/*
 * Reads a secret from the vault unless its id marks it as a quick-connect secret.
 */
#include "connections/stored_secret.hpp"

namespace ombrel::connections {

Result<std::optional<std::string>> lookup_stored_secret(app::Vault& vault, const std::string& id) {
  if (id.starts_with(kQuickSecretPrefix)) return std::optional<std::string>();
  return vault.lookup(id);
}

}  // namespace ombrel::connections
