#include "terminal/output_backends.hpp"

#include <mutex>

namespace ombrel::terminal {

void OutputBackends::add(const std::string& backend_id, std::shared_ptr<OutputBackend> backend) {
  backends_.insert(backend_id, std::move(backend));
}

void OutputBackends::remove(std::string_view backend_id) { backends_.remove(backend_id); }

std::shared_ptr<OutputSubscription> OutputBackends::subscription_of(
    std::string_view backend_id) const {
  std::shared_ptr<OutputSubscription> found;
  // Under the map's lock, so that a backend being removed is either found whole or not at all.
  backends_.with_locked(backend_id, [&](OutputBackend& backend) {
    std::lock_guard lock(backend.backend_mutex());
    found = backend.backlog().subscription();
  });
  return found;
}

OutputBackends& output_backends() {
  static OutputBackends* backends = new OutputBackends();
  return *backends;
}

std::shared_ptr<OutputSubscription> resolve_output_backend(const std::string& backend_id) {
  return output_backends().subscription_of(backend_id);
}

}  // namespace ombrel::terminal
