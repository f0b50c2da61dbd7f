/*
 * Forwards plain-text clipboard writes and reads to current_clipboard(), failing with kNoClipboard
 * when there is none.
 */
#include "app/system_utils/clipboard_text.hpp"

#include "app/clipboard.hpp"

namespace ombrel::app {

Result<void> write_clipboard_text(AppHandle&, std::string text) {
  auto clipboard = current_clipboard();
  if (!clipboard) return unexpected(std::string(kNoClipboard));
  return clipboard->write_text(text);
}

void read_clipboard_text(AppHandle&, std::function<void(Result<std::string>)> done) {
  auto clipboard = current_clipboard();
  // With no clipboard, `done` runs at once on the calling thread, before this returns.
  if (!clipboard) {
    done(unexpected(std::string(kNoClipboard)));
    return;
  }
  clipboard->read_text(std::move(done));
}

}  // namespace ombrel::app
