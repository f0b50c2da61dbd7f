#include "app/system_utils/clipboard_text.hpp"

#include "app/clipboard.hpp"

namespace ombrel::app {

Result<void> write_clipboard_text(AppHandle&, std::string text) {
  auto clipboard = current_clipboard();
  if (!clipboard) return unexpected(std::string(kNoClipboard));
  return clipboard->write_text(text);
}

Result<std::string> read_clipboard_text(AppHandle&) {
  auto clipboard = current_clipboard();
  if (!clipboard) return unexpected(std::string(kNoClipboard));
  return clipboard->read_text();
}

}  // namespace ombrel::app
