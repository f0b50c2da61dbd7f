#pragma once

// The process-wide record of locked registries in which long-lived objects live, created
// on first use and never destroyed (reader threads may still hold it while the process
// exits). Higher layers keep their records in the maps typed AnyRecord by deriving from it
// and casting back with std::static_pointer_cast; SSH shell channels and serial ports are
// OutputBackend records so that terminal output commands resolve them.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "terminal/output_backend.hpp"
#include "base/registry.hpp"

namespace ombrel::terminal {

class PtySession;
class Recorder;

struct AnyRecord {
  virtual ~AnyRecord() = default;
};

// backend id -> recorder ids attached to it, in start order.
class RecorderBackendIndex {
 public:
  void add(const std::string& backend_id, const std::string& recorder_id);
  // Removes every occurrence; a backend whose list becomes empty loses its entry.
  void remove(const std::string& backend_id, const std::string& recorder_id);
  // A copy of the list; empty when the backend has none.
  std::vector<std::string> recorders_of(const std::string& backend_id) const;
  bool has_any(const std::string& backend_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> index_;
};

struct GlobalState {
  Registry<PtySession> ptys;
  Registry<AnyRecord> ssh_sessions;
  Registry<OutputBackend> ssh_channels;
  Registry<AnyRecord> transfers;
  Registry<AnyRecord> forwards;
  Registry<AnyRecord> host_key_decisions;
  Registry<AnyRecord> progress_operations;
  Registry<Recorder> recorders;
  Registry<OutputBackend> serials;
  RecorderBackendIndex recorder_backends;
};

GlobalState& global_state();

// The flow-control subscription of the backend with that id, looked up in the PTY, SSH
// channel and serial registries in that order; null when none has it.
std::shared_ptr<OutputSubscription> resolve_output_backend(const std::string& backend_id);

}  // namespace ombrel::terminal
