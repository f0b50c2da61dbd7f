#pragma once

// The system's credential store as the vault sees it: generic secrets addressed by a
// service and an account. A missing item is an answer, not a failure, on get and on delete.

#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"

namespace ombrel::app {

// The address of one item. Made only through keyring_item, which refuses names the store
// cannot carry.
struct KeyringItem {
  std::string service;
  std::string account;
};

// Fails when the store cannot address an item by these names: they travel as D-Bus strings,
// which must be UTF-8 without NUL characters.
Result<KeyringItem> keyring_item(std::string_view service, std::string_view account);

class Keyring {
 public:
  virtual ~Keyring() = default;

  // The item's secret; nullopt when there is no such item. Any other failure is an error,
  // a locked store included.
  virtual Result<std::optional<std::string>> get(const KeyringItem& item) = 0;

  // Creates the item or replaces its secret.
  virtual Result<void> set(const KeyringItem& item, std::string_view secret) = 0;

  // True when an item was deleted, false when there was none.
  virtual Result<bool> remove(const KeyringItem& item) = 0;
};

}  // namespace ombrel::app
