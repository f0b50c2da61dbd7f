#include "app/keyring.hpp"

#include "base/utf8.hpp"

namespace ombrel::app {
namespace {

Result<void> check_name(std::string_view what, std::string_view name) {
  if (!is_valid_utf8(name)) return unexpected(std::string(what) + " is not valid UTF-8");
  if (name.find('\0') != std::string_view::npos) {
    return unexpected(std::string(what) + " contains a NUL character");
  }
  return {};
}

}  // namespace

Result<KeyringItem> keyring_item(std::string_view service, std::string_view account) {
  if (auto checked = check_name("service", service); !checked) return unexpected(checked.error());
  if (auto checked = check_name("account", account); !checked) return unexpected(checked.error());
  return KeyringItem{std::string(service), std::string(account)};
}

}  // namespace ombrel::app
