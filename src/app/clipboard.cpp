/*
 * Keeps the registered clipboard in one mutex-guarded shared pointer; readers get their own copy,
 * so a later replacement does not destroy a clipboard still in use.
 */
#include "app/clipboard.hpp"

#include <mutex>

namespace ombrel::app {
namespace {

std::mutex clipboard_mutex;
std::shared_ptr<Clipboard>& clipboard_slot() {
  static std::shared_ptr<Clipboard> slot;
  return slot;
}

}  // namespace

std::shared_ptr<Clipboard> current_clipboard() {
  std::lock_guard lock(clipboard_mutex);
  return clipboard_slot();
}

void register_clipboard(std::shared_ptr<Clipboard> clipboard) {
  std::lock_guard lock(clipboard_mutex);
  clipboard_slot() = std::move(clipboard);
}

}  // namespace ombrel::app
