/*
 * Adapts the vault commands to the process-wide vault, turning lookups and exports into JSON
 * values and passing failure texts through unchanged.
 */
#include "app/vault_commands.hpp"

#include <utility>

#include "app/vault.hpp"

namespace ombrel::app {

Result<void> vault_set(std::string id, std::string secret) {
  return process_vault().set(id, secret);
}

Result<Json> vault_get(std::string id) {
  auto secret = process_vault().lookup(id);
  if (!secret) return unexpected(std::move(secret).error());
  // A missing entry is a JSON null, not a failure.
  if (!*secret) return Json();
  return Json(std::move(**secret));
}

Result<void> vault_delete(std::string id) { return process_vault().remove(id); }

Result<std::vector<std::string>> vault_list() { return process_vault().list(); }

Result<Json> vault_export() {
  auto entries = process_vault().export_entries();
  if (!entries) return unexpected(std::move(entries).error());
  Json object = Json::object();
  // Moves the secrets out of the copy export_entries returned; the vault's cache is left as it
  // was.
  for (auto& [id, secret] : *entries) object[id] = std::move(secret);
  return object;
}

Result<void> vault_import(std::map<std::string, std::string> entries) {
  return process_vault().import_entries(std::move(entries));
}

}  // namespace ombrel::app
