#pragma once

// The recordings of the process: every recorder by its id, and for each backend the
// recordings its chunks go to, in start order. A stopped recording stays findable, for its
// status, until it is forgotten.
//
// Process-wide (recorder_registry()): the backends' reader threads write to it and may
// outlive the core's shut-down limit; it is created on first use and never destroyed.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/registry.hpp"
#include "terminal/recorder.hpp"

namespace ombrel::terminal {

class RecorderRegistry {
 public:
  // Registers the recording and attaches it to its backend.
  void add(std::shared_ptr<Recorder> recorder);
  std::shared_ptr<Recorder> find(std::string_view recorder_id) const;
  // Stops the recording (its file flushed and closed) and detaches it from its backend;
  // null when unknown.
  std::shared_ptr<Recorder> stop(std::string_view recorder_id);
  void forget(std::string_view recorder_id);
  // Stops every recording; for the shut-down, before the backends end.
  void stop_all();

  // Writes one chunk to every active recording of the backend; returns at once when it has
  // none.
  void write(const std::string& backend_id, std::uint64_t seq, std::string_view data) const;
  bool has_recordings(const std::string& backend_id) const;

 private:
  void detach(const std::string& backend_id, const std::string& recorder_id);

  Registry<Recorder> recorders_;
  mutable std::mutex backends_mutex_;
  std::map<std::string, std::vector<std::string>, std::less<>> by_backend_;  // guarded
};

RecorderRegistry& recorder_registry();

}  // namespace ombrel::terminal
