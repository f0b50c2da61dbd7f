/*
 * Implements the output backlog and the JSON form of its snapshot. append numbers chunks from 1
 * under the ring lock and trims the oldest. mark_exited and the exit readers use the exit lock.
 * snapshot copies the ring and then reads the exit state, taking one lock after the other.
 */
#include "terminal/output_backlog.hpp"

#include <algorithm>

namespace ombrel::terminal {

Json serialize_attach_snapshot(const AttachSnapshot& snapshot) {
  Json object = Json::object();
  object["backendId"] = snapshot.backend_id;
  object["headSeq"] = snapshot.head_seq;
  // Left out when the ring is empty.
  if (snapshot.first_seq) object["firstSeq"] = *snapshot.first_seq;
  object["truncated"] = snapshot.truncated;
  object["chunks"] = serialize_output_chunks(snapshot.chunks);
  object["running"] = snapshot.running;
  if (snapshot.exit_code) object["exitCode"] = *snapshot.exit_code;
  return object;
}

OutputBacklog::OutputBacklog(std::string backend_id)
    : backend_id_(std::move(backend_id)), subscription_(std::make_shared<OutputSubscription>()) {}

std::optional<OutputChunk> OutputBacklog::append(std::string text) {
  {
    std::lock_guard lock(exit_mutex_);
    // The exit lock is released before the ring lock is taken, so the two are never held together.
    if (exit_code_) return std::nullopt;
  }
  std::lock_guard lock(ring_mutex_);
  const std::uint64_t seq = next_seq_++;
  total_bytes_ += text.size();
  OutputChunk chunk{seq, std::move(text), wall_clock_ms()};
  OutputChunk copy = chunk;
  ring_.push_back(std::move(chunk));
  // Trimming always keeps the newest chunk, so a single 10 MiB chunk stays even above the 8 MiB
  // limit.
  while ((total_bytes_ > max_bytes_ || ring_.size() > kBacklogMaxChunks) && ring_.size() > 1) {
    total_bytes_ -= ring_.front().data.size();
    ring_.pop_front();
  }
  return copy;
}

void OutputBacklog::mark_exited(std::int32_t code) {
  // Done on every call, even when an exit code is already recorded.
  subscription_->reset();
  std::lock_guard lock(exit_mutex_);
  if (!exit_code_) exit_code_ = code;
}

bool OutputBacklog::is_running() const {
  std::lock_guard lock(exit_mutex_);
  return !exit_code_.has_value();
}

std::optional<std::int32_t> OutputBacklog::exit_code() const {
  std::lock_guard lock(exit_mutex_);
  return exit_code_;
}

AttachSnapshot OutputBacklog::snapshot(std::optional<std::uint64_t> after_seq) const {
  AttachSnapshot snapshot;
  {
    std::lock_guard lock(ring_mutex_);
    // The seq the next appended chunk will get.
    snapshot.head_seq = next_seq_;
    std::size_t skip = 0;
    if (!ring_.empty()) {
      const std::uint64_t first = ring_.front().seq;
      snapshot.first_seq = first;
      // True once chunk 1 has been dropped: a ring holding 5..9 is truncated.
      snapshot.truncated = first >= 2;
      // With the ring at 5..9: after_seq 6 skips 2 and leaves 7..9; after_seq 20 is clamped to the
      // ring size, leaving none; after_seq 3 skips nothing.
      if (after_seq && *after_seq >= first) {
        skip =
            static_cast<std::size_t>(std::min<std::uint64_t>(*after_seq - first + 1, ring_.size()));
      }
    }
    snapshot.chunks.assign(ring_.begin() + static_cast<std::ptrdiff_t>(skip), ring_.end());
  }
  snapshot.backend_id = backend_id_;
  std::lock_guard lock(exit_mutex_);
  snapshot.running = !exit_code_.has_value();
  snapshot.exit_code = exit_code_;
  return snapshot;
}

std::size_t OutputBacklog::total_bytes() const {
  std::lock_guard lock(ring_mutex_);
  return total_bytes_;
}

}  // namespace ombrel::terminal
