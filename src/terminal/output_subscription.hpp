#pragma once

// Flow control of one terminal backend: the one consumer whose acknowledgements pace the
// output pump, and the bytes emitted to it that it has not acknowledged yet. Shared by the
// backlog, the pump and the terminal_output_ commands.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace ombrel::terminal {

// The pump waits before a batch while this many bytes or more are unacknowledged.
inline constexpr std::uint64_t kInFlightLimit = 262'144;

class OutputSubscription {
 public:
  // terminal_output_subscribe: a new consumer replaces any earlier one; nothing in flight.
  void subscribe(std::string consumer_id);
  // terminal_output_ack: ignored unless `consumer_id` is the current consumer.
  void ack(std::string_view consumer_id, std::uint64_t seq);
  // terminal_output_detach: unsubscribes when `consumer_id` is the current consumer.
  void detach(std::string_view consumer_id);
  // Back to unsubscribed with nothing in flight (exit, kill, failed emit).
  void reset();

  // True when the pump may emit its next batch now.
  bool may_emit() const;
  // Records a batch about to be emitted: (seq, bytes) of each chunk. Chunks at or below
  // the acknowledged seq are not counted. Does nothing while nobody is subscribed.
  void record_emitted(const std::pair<std::uint64_t, std::uint64_t>* chunks, std::size_t count);

  std::optional<std::string> consumer() const;
  std::uint64_t in_flight_bytes() const;
  std::uint64_t acked_seq() const;

  // The pump's wake-up: called after every change above, outside the lock. Set once by
  // the pump when it starts; a change before that needs no wake-up because the pump
  // examines the state before its first wait.
  void set_notifier(std::function<void()> notify);

 private:
  void notify();

  mutable std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, std::uint64_t>> in_flight_;
  std::optional<std::string> consumer_;
  std::uint64_t acked_seq_ = 0;
  std::uint64_t in_flight_bytes_ = 0;
  std::function<void()> notify_;  // guarded by mutex_; copied out before calling
};

}  // namespace ombrel::terminal
