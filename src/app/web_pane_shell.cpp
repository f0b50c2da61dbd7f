/*
 * Holds the one registered shell behind a mutex; each reader gets its own shared_ptr, so a shell
 * that is replaced or removed meanwhile stays alive until that reader drops it.
 */
#include "app/web_pane_shell.hpp"

#include <mutex>

namespace ombrel::app {
namespace {

std::mutex shell_mutex;
std::shared_ptr<WebPaneShell>& shell_slot() {
  static std::shared_ptr<WebPaneShell> slot;
  return slot;
}

}  // namespace

std::shared_ptr<WebPaneShell> current_web_pane_shell() {
  std::lock_guard lock(shell_mutex);
  return shell_slot();
}

void register_web_pane_shell(std::shared_ptr<WebPaneShell> shell) {
  std::lock_guard lock(shell_mutex);
  shell_slot() = std::move(shell);
}

}  // namespace ombrel::app
