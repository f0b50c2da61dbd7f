#include "app/keyring.hpp"

#include "base/utf8.hpp"

namespace ombrel::app {
namespace {

Result<void> check_name(std::string_view what, std::string_view name) {
  std::string_view fault;
  if (!is_valid_utf8(name)) {
    fault = " is not valid UTF-8";
  } else if (name.find('\0') != std::string_view::npos) {
    fault = " contains a NUL character";
  } else {
    return {};
  }
  // Appended rather than `std::string(what) + fault`: g++ 12 at -O2 reports that sum, with
  // `what` a known constant, as a copy out of bounds (array-bounds) that it is not.
  std::string message(what);
  message += fault;
  return unexpected(std::move(message));
}

}  // namespace

Result<KeyringItem> keyring_item(std::string_view service, std::string_view account) {
  if (auto checked = check_name("service", service); !checked) return unexpected(checked.error());
  if (auto checked = check_name("account", account); !checked) return unexpected(checked.error());
  return KeyringItem{std::string(service), std::string(account)};
}

}  // namespace ombrel::app
