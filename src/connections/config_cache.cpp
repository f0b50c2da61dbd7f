/*
 * Keeps the process-wide settings document behind a mutex as a shared pointer to an immutable
 * Json, so a reader keeps its snapshot alive while replace swaps in a new document.
 */
#include "connections/config_cache.hpp"

namespace ombrel::connections {

void ConnectionConfigCache::replace(Json document) {
  auto next = std::make_shared<const Json>(std::move(document));
  std::shared_ptr<const Json> previous;
  {
    std::lock_guard lock(mutex_);
    previous.swap(document_);
    document_ = std::move(next);
  }
  // `previous` is released here, outside the lock.
}

std::shared_ptr<const Json> ConnectionConfigCache::snapshot() const {
  std::lock_guard lock(mutex_);
  return document_;
}

ConnectionConfigCache& connection_config_cache() {
  static ConnectionConfigCache cache;
  return cache;
}

}  // namespace ombrel::connections
