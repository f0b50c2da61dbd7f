/*
 * Keeps the registered dialog service in one mutex-guarded shared pointer; each caller gets its
 * own copy, which keeps that service alive even if another is registered meanwhile.
 */
#include "app/file_dialogs.hpp"

#include <mutex>

namespace ombrel::app {
namespace {

std::mutex dialogs_mutex;
std::shared_ptr<FileDialogs>& dialogs_slot() {
  static std::shared_ptr<FileDialogs> slot;
  return slot;
}

}  // namespace

std::shared_ptr<FileDialogs> current_file_dialogs() {
  std::lock_guard lock(dialogs_mutex);
  return dialogs_slot();
}

void register_file_dialogs(std::shared_ptr<FileDialogs> dialogs) {
  std::lock_guard lock(dialogs_mutex);
  dialogs_slot() = std::move(dialogs);
}

}  // namespace ombrel::app
