#pragma once

// The connection manager's copy of the settings document: loaded at start-up and replaced
// whole whenever the interface stores a valid document.

#include <memory>
#include <mutex>

#include "base/json.hpp"

namespace ombrel::connections {

class ConnectionConfigCache {
 public:
  // Swaps in a new document; the lock is held only for the swap.
  void replace(Json document);
  // The current document (null until the first load); shared, never changed in place.
  std::shared_ptr<const Json> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Json> document_ = std::make_shared<const Json>();
};

// The process-wide cache.
ConnectionConfigCache& connection_config_cache();

}  // namespace ombrel::connections
