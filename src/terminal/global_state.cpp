/*
 * Implements the recorder index, the process-wide GlobalState and the lookup of a backend's
 * flow-control subscription. The index keeps every backend's recorder list behind one mutex.
 * global_state creates its GlobalState once and never frees it. resolve_output_backend asks the
 * PTY, SSH-channel and serial registries in turn.
 */
#include "terminal/global_state.hpp"

#include <algorithm>

#include "terminal/pty_session.hpp"
#include "terminal/recorder.hpp"

namespace ombrel::terminal {

void RecorderBackendIndex::add(const std::string& backend_id, const std::string& recorder_id) {
  std::lock_guard lock(mutex_);
  // Duplicates are kept: a recorder added twice is listed twice until remove drops both.
  index_[backend_id].push_back(recorder_id);
}

void RecorderBackendIndex::remove(const std::string& backend_id, const std::string& recorder_id) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(backend_id);
  if (it == index_.end()) return;
  std::erase(it->second, recorder_id);
  // Dropping empty lists keeps has_any true only while at least one recorder is attached.
  if (it->second.empty()) index_.erase(it);
}

std::vector<std::string> RecorderBackendIndex::recorders_of(const std::string& backend_id) const {
  std::lock_guard lock(mutex_);
  auto it = index_.find(backend_id);
  return it == index_.end() ? std::vector<std::string>{} : it->second;
}

bool RecorderBackendIndex::has_any(const std::string& backend_id) const {
  std::lock_guard lock(mutex_);
  return index_.contains(backend_id);
}

GlobalState& global_state() {
  // Never destroyed: reader threads may outlive main's return.
  static GlobalState* state = new GlobalState();
  return *state;
}

namespace {

template <class T>
std::shared_ptr<OutputSubscription> subscription_in(const Registry<T>& registry,
                                                    const std::string& backend_id) {
  std::shared_ptr<OutputSubscription> found;
  // found stays null unless this callback runs. The record is bound as an OutputBackend, so T must
  // derive from it, and the backend lock is taken as the backlog requires.
  registry.with_locked(backend_id, [&](T& record) {
    OutputBackend& backend = record;
    std::lock_guard lock(backend.backend_mutex());
    found = backend.backlog().subscription();
  });
  return found;
}

}  // namespace

std::shared_ptr<OutputSubscription> resolve_output_backend(const std::string& backend_id) {
  GlobalState& state = global_state();
  if (auto found = subscription_in(state.ptys, backend_id)) return found;
  if (auto found = subscription_in(state.ssh_channels, backend_id)) return found;
  return subscription_in(state.serials, backend_id);
}

}  // namespace ombrel::terminal
