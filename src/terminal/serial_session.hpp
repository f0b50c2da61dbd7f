#pragma once

// Serial terminals: a port opened with chosen line settings. Each session has a reader
// thread that polls the port in 100 ms steps (so a kill is noticed within one step), feeds
// the backlog, the "/output" event, the recordings and the output pump, and emits
// "serial://<id>/exit" after the last chunk. An ended session stays registered, and
// attachable, until serial_kill.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "base/registry.hpp"
#include "base/unique_fd.hpp"
#include "terminal/output_backend.hpp"
#include "terminal/reader_threads.hpp"
#include "terminal/serial_settings.hpp"

namespace ombrel::terminal {

// How long one serial_write may take, its drain included.
inline constexpr std::chrono::seconds kSerialWriteLimit{5};

class SerialSession final : public OutputBackend {
 public:
  SerialSession(std::string id, UniqueFd port);

  const std::string& id() const { return id_; }
  // Asks the reader to end at its next step.
  void request_stop() { stop_.store(true); }
  bool stop_requested() const { return stop_.load(); }

  // "serial write failed: <error>", "timed out" after `limit`.
  Result<void> write(std::string_view bytes, std::chrono::milliseconds limit);

 private:
  const std::string id_;
  std::atomic<bool> stop_{false};
  std::mutex port_mutex_;
  UniqueFd port_;  // guarded by port_mutex_ for writing
};

struct SerialOpenRequest {
  std::string path;
  std::uint32_t baud_rate = 0;
  SerialLineSettings settings;
};

class SerialRegistry {
 public:
  // Registers the session (also as an output backend) and runs `reader` on its own thread.
  void add(std::shared_ptr<SerialSession> session, std::function<void()> reader);
  std::shared_ptr<SerialSession> find(std::string_view serial_id) const;
  std::shared_ptr<SerialSession> remove(std::string_view serial_id);
  // Stops every session and waits, up to `limit` in all, until every reader has ended.
  bool stop_all(std::chrono::milliseconds limit);

 private:
  Registry<SerialSession> sessions_;
  ReaderThreads readers_;
};

// Process-wide, for the same reason as the PTY registry: readers may outlive a shut-down.
SerialRegistry& serial_sessions();

// Opens the port at exactly the requested speed, starts its reader and replies the new
// serial id.
Result<std::string> create_serial_session(AppHandle& app, SerialOpenRequest request);
// Removes the session; resets its subscription and stops its reader if still running.
void kill_serial_session(const std::string& serial_id);

}  // namespace ombrel::terminal
