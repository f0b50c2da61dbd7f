#pragma once

// The passwords typed for quick connections: kept in memory for the life of the quick host
// only, never in the vault, config.json or the logs.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "connections/host_auth.hpp"

namespace ombrel::connections {

class QuickSecrets {
 public:
  // Inserts or replaces the secret of `id`.
  void set(std::string id, std::string secret);
  std::optional<std::string> find(const std::string& id) const;
  // Forgets every secret of the host: the ids "<host id>:…".
  void forget_host(std::string_view host_id);
  void forget(const std::string& id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> secrets_;
};

// The process-wide store the connection manager reads through `quick_secret_sources`.
QuickSecrets& process_quick_secrets();

// Secret sources that consult the process-wide quick-connect secrets before the vault.
SecretSources quick_secret_sources(app::Vault* vault = nullptr);

// `connection_quick_secret`: stores the secret; replies null.
Result<void> connection_quick_secret(std::string id, std::string secret);

}  // namespace ombrel::connections
