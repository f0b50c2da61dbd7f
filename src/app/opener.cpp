/*
 * Holds one process-wide Opener behind a mutex, created as an XdgOpener on first use. Callers
 * receive a shared_ptr copy, so registering a replacement never destroys an opener still in use.
 */
#include "app/opener.hpp"

#include <mutex>

#include "app/xdg_opener.hpp"

namespace ombrel::app {
namespace {

std::mutex opener_mutex;
std::shared_ptr<Opener>& opener_slot() {
  static std::shared_ptr<Opener> slot = std::make_shared<XdgOpener>();
  return slot;
}

}  // namespace

std::shared_ptr<Opener> current_opener() {
  std::lock_guard lock(opener_mutex);
  return opener_slot();
}

void register_opener(std::shared_ptr<Opener> opener) {
  std::lock_guard lock(opener_mutex);
  opener_slot() = opener ? std::move(opener) : std::make_shared<XdgOpener>();
}

}  // namespace ombrel::app
