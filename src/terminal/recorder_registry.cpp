/*
 * Keeps recorders by id and, for each backend, the ids its output chunks fan out to. The id map
 * has its own lock, while backends_mutex_ guards only the backend lists, and no recorder method is
 * called while it is held. add, stop and stop_all keep both structures in step, while forget
 * touches only the id map.
 */
#include "terminal/recorder_registry.hpp"

#include <algorithm>

namespace ombrel::terminal {

void RecorderRegistry::add(std::shared_ptr<Recorder> recorder) {
  const std::string id = recorder->id();
  const std::string backend_id = recorder->options().backend_id;
  // The recorder is inserted before it is listed under its backend, so a concurrent write never
  // meets a listed id it cannot find.
  recorders_.insert(id, std::move(recorder));
  std::lock_guard lock(backends_mutex_);
  by_backend_[backend_id].push_back(id);
}

std::shared_ptr<Recorder> RecorderRegistry::find(std::string_view recorder_id) const {
  return recorders_.find(recorder_id);
}

std::shared_ptr<Recorder> RecorderRegistry::stop(std::string_view recorder_id) {
  auto recorder = recorders_.find(recorder_id);
  if (!recorder) return nullptr;
  recorder->stop();
  // The recorder stays in the id map, so status still finds it after it stops.
  detach(recorder->options().backend_id, recorder->id());
  return recorder;
}

void RecorderRegistry::forget(std::string_view recorder_id) { recorders_.remove(recorder_id); }

void RecorderRegistry::stop_all() {
  // all() returns a snapshot, so the loop runs without holding the id map's lock.
  for (const auto& recorder : recorders_.all()) {
    recorder->stop();
    detach(recorder->options().backend_id, recorder->id());
  }
}

void RecorderRegistry::write(const std::string& backend_id, std::uint64_t seq,
                             std::string_view data) const {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(backends_mutex_);
    auto it = by_backend_.find(backend_id);
    if (it == by_backend_.end()) return;
    // The ids are copied out so chunks are written with backends_mutex_ released; an id forgotten
    // in the meantime is skipped by the find below.
    ids = it->second;
  }
  std::vector<std::shared_ptr<Recorder>> recorders;
  for (const std::string& id : ids) {
    if (auto recorder = recorders_.find(id)) recorders.push_back(std::move(recorder));
  }
  for (const auto& recorder : recorders) recorder->write_chunk(seq, data);
}

bool RecorderRegistry::has_recordings(const std::string& backend_id) const {
  std::lock_guard lock(backends_mutex_);
  return by_backend_.contains(backend_id);
}

void RecorderRegistry::detach(const std::string& backend_id, const std::string& recorder_id) {
  std::lock_guard lock(backends_mutex_);
  auto it = by_backend_.find(backend_id);
  if (it == by_backend_.end()) return;
  std::erase(it->second, recorder_id);
  // Empty lists are removed, so has_recordings is true only while at least one recording is
  // attached.
  if (it->second.empty()) by_backend_.erase(it);
}

RecorderRegistry& recorder_registry() {
  static RecorderRegistry* registry = new RecorderRegistry();
  return *registry;
}

}  // namespace ombrel::terminal
