#pragma once

// The bounded output history of one terminal backend (local PTY, serial port, SSH shell
// channel): numbered chunks for re-attaching a view, the exit code once there is one, and
// the backend's flow-control subscription.
//
// The backend's owner keeps its backlog behind a lock of its own (see OutputBackend in
// terminal/output_backend.hpp) and calls these operations with that lock held. Inside,
// the ring and the exit code have their own short locks, never held together.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "terminal/output_chunk.hpp"
#include "terminal/output_subscription.hpp"

namespace ombrel::terminal {

inline constexpr std::size_t kBacklogMaxBytes = 8'388'608;
inline constexpr std::size_t kBacklogMaxChunks = 65'536;

struct AttachSnapshot {
  std::string backend_id;
  std::uint64_t head_seq = 1;
  std::optional<std::uint64_t> first_seq;
  bool truncated = false;
  std::vector<OutputChunk> chunks;
  bool running = true;
  std::optional<std::int32_t> exit_code;
};

// {backendId, headSeq, firstSeq?, truncated, chunks, running, exitCode?}
Json serialize_attach_snapshot(const AttachSnapshot& snapshot);

class OutputBacklog {
 public:
  explicit OutputBacklog(std::string backend_id);

  const std::string& backend_id() const { return backend_id_; }
  const std::shared_ptr<OutputSubscription>& subscription() const { return subscription_; }

  // Appends non-empty text as the next chunk and returns a copy, or nothing once the
  // backend has exited (the text is dropped).
  std::optional<OutputChunk> append(std::string text);
  // Resets the subscription (so a waiting pump drains), then records the code unless
  // one is recorded already: the first code wins.
  void mark_exited(std::int32_t code);
  bool is_running() const;
  std::optional<std::int32_t> exit_code() const;
  // The kept chunks with seq greater than `after_seq` (all of them without it).
  AttachSnapshot snapshot(std::optional<std::uint64_t> after_seq) const;

  // Bytes of chunk text held in the ring; for tests and measurements.
  std::size_t total_bytes() const;

 private:
  const std::string backend_id_;
  const std::shared_ptr<OutputSubscription> subscription_;

  mutable std::mutex ring_mutex_;
  std::deque<OutputChunk> ring_;
  std::size_t max_bytes_ = kBacklogMaxBytes;
  std::size_t total_bytes_ = 0;
  std::uint64_t next_seq_ = 1;

  mutable std::mutex exit_mutex_;
  std::optional<std::int32_t> exit_code_;
};

}  // namespace ombrel::terminal
