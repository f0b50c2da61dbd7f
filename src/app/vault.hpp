#pragma once

// The credential vault: every secret the interface keeps, as one JSON object (entry id ->
// secret) in a single keyring item, with a decoded copy cached for the process. Secrets
// still held in older one-item-per-entry form are moved into the single item when read.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/keyring.hpp"
#include "base/app_error.hpp"

namespace ombrel::app {

inline constexpr std::string_view kVaultService = "ombrel";
inline constexpr std::string_view kVaultAccount = "__vault__";

using VaultEntries = std::map<std::string, std::string>;

// Reads the vault item's text: a JSON object whose members are all texts. The failure
// reason never quotes the text, since it holds secrets.
Result<VaultEntries> parse_vault_blob(std::string_view text);

// Every operation that takes entry ids refuses kVaultAccount among them with
// "vault id rejected: ...", before the keyring is reached.
class Vault {
 public:
  explicit Vault(std::shared_ptr<Keyring> keyring);

  Result<void> set(const std::string& id, const std::string& secret);
  // The secret, nullopt when no item holds the id.
  Result<std::optional<std::string>> lookup(const std::string& id);
  Result<void> remove(const std::string& id);
  // Entry ids in byte order.
  Result<std::vector<std::string>> list();
  Result<VaultEntries> export_entries();
  // Replaces the whole vault with `entries`.
  Result<void> import_entries(VaultEntries entries);

 private:
  // Both run with mutex_ held.
  Result<void> load();
  Result<void> save(const VaultEntries& entries);
  void migrate_entry(const std::string& id, const std::string& secret);

  std::shared_ptr<Keyring> keyring_;
  // Held from the load to the end of each operation, keyring calls included, so that every
  // keyring write and its cache update happen as one step.
  std::mutex mutex_;
  // Absent until the first successful load; then mirrors the vault item as last read or
  // written by this process.
  std::optional<VaultEntries> cache_;
};

// The process-wide vault on the desktop's Secret Service, created on first use.
Vault& process_vault();

// The secret of an entry id from the process-wide vault; for the subsystems that
// authenticate with stored secrets.
Result<std::optional<std::string>> vault_lookup(const std::string& id);

}  // namespace ombrel::app
