/*
 * Keeps one backend's flow-control state under one mutex: the consumer, the highest acknowledged
 * seq, and a queue of emitted (seq, bytes) pairs not yet acknowledged. Each change (subscribe,
 * ack, detach, reset) updates that state and then calls the pump's notifier outside the lock. The
 * pump asks may_emit before a batch and calls record_emitted just before emitting it.
 */
#include "terminal/output_subscription.hpp"

namespace ombrel::terminal {

void OutputSubscription::subscribe(std::string consumer_id) {
  {
    std::lock_guard lock(mutex_);
    in_flight_.clear();
    consumer_ = std::move(consumer_id);
    acked_seq_ = 0;
    in_flight_bytes_ = 0;
  }
  notify();
}

void OutputSubscription::ack(std::string_view consumer_id, std::uint64_t seq) {
  {
    std::lock_guard lock(mutex_);
    if (!consumer_ || *consumer_ != consumer_id) return;
    // Acknowledgements only move forward, so an older or repeated seq keeps the higher mark. Every
    // in-flight chunk at or below the mark is then released. Example: with (5,100) and (6,200) in
    // flight, ack 5 leaves (6,200) and 200 bytes.
    if (seq > acked_seq_) acked_seq_ = seq;
    while (!in_flight_.empty() && in_flight_.front().first <= acked_seq_) {
      in_flight_bytes_ -= in_flight_.front().second;
      in_flight_.pop_front();
    }
  }
  notify();
}

void OutputSubscription::detach(std::string_view consumer_id) {
  {
    std::lock_guard lock(mutex_);
    if (consumer_ && *consumer_ == consumer_id) {
      in_flight_.clear();
      consumer_.reset();
      acked_seq_ = 0;
      in_flight_bytes_ = 0;
    }
  }
  notify();
}

void OutputSubscription::reset() {
  {
    std::lock_guard lock(mutex_);
    in_flight_.clear();
    consumer_.reset();
    acked_seq_ = 0;
    in_flight_bytes_ = 0;
  }
  notify();
}

bool OutputSubscription::may_emit() const {
  std::lock_guard lock(mutex_);
  // Without a consumer nothing is held back. The limit is checked only before a batch, so one
  // batch may push in-flight bytes past 262144.
  return !consumer_ || in_flight_bytes_ < kInFlightLimit;
}

void OutputSubscription::record_emitted(const std::pair<std::uint64_t, std::uint64_t>* chunks,
                                        std::size_t count) {
  std::lock_guard lock(mutex_);
  if (!consumer_) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (chunks[i].first <= acked_seq_) continue;
    in_flight_.push_back(chunks[i]);
    in_flight_bytes_ += chunks[i].second;
  }
}

std::optional<std::string> OutputSubscription::consumer() const {
  std::lock_guard lock(mutex_);
  return consumer_;
}

std::uint64_t OutputSubscription::in_flight_bytes() const {
  std::lock_guard lock(mutex_);
  return in_flight_bytes_;
}

std::uint64_t OutputSubscription::acked_seq() const {
  std::lock_guard lock(mutex_);
  return acked_seq_;
}

void OutputSubscription::set_notifier(std::function<void()> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

void OutputSubscription::notify() {
  std::function<void()> notify;
  {
    std::lock_guard lock(mutex_);
    notify = notify_;
  }
  if (notify) notify();
}

}  // namespace ombrel::terminal
