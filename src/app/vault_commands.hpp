#pragma once

// The vault's six commands, on the process-wide vault. Their failure texts ("keyring get
// failed: ..." and the like) reach the interface as error.fallback with the whole text.

#include <map>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "base/json.hpp"

namespace ombrel::app {

Result<void> vault_set(std::string id, std::string secret);
// The secret as a JSON string, or null when no item holds the id.
Result<Json> vault_get(std::string id);
Result<void> vault_delete(std::string id);
Result<std::vector<std::string>> vault_list();
Result<Json> vault_export();
Result<void> vault_import(std::map<std::string, std::string> entries);

}  // namespace ombrel::app
