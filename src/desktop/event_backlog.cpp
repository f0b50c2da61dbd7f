/*
 * Keeps events in a deque with a running byte total of names plus payloads. push drops events one
 * at a time until the count and byte limits both admit the newcomer, then appends it; pop and
 * drop_one subtract what they remove.
 */
#include "desktop/event_backlog.hpp"

#include <algorithm>

namespace ombrel::desktop {
namespace {

std::size_t size_of(const EventBacklog::Event& event) {
  return event.name.size() + event.payload_json.size();
}

}  // namespace

int EventBacklog::drop_rank(std::string_view name) {
  if (name.ends_with("/progress")) return 0;
  if (name.ends_with("/chunk")) return 2;
  return 1;
}

std::size_t EventBacklog::push(std::string name, std::string payload_json) {
  Event event{std::move(name), std::move(payload_json)};
  const std::size_t incoming = size_of(event);
  std::size_t dropped = 0;
  // The non-empty test lets an event larger than max_bytes enter an empty backlog instead of
  // looping.
  while (!events_.empty() && full_for(incoming)) {
    drop_one();
    ++dropped;
  }
  bytes_ += incoming;
  events_.push_back(std::move(event));
  dropped_ += dropped;
  return dropped;
}

EventBacklog::Event EventBacklog::pop() {
  Event event = std::move(events_.front());
  events_.pop_front();
  bytes_ -= size_of(event);
  return event;
}

void EventBacklog::clear() {
  events_.clear();
  bytes_ = 0;
  dropped_ = 0;
}

bool EventBacklog::full_for(std::size_t incoming) const {
  return events_.size() >= limits_.max_events || bytes_ + incoming > limits_.max_bytes;
}

void EventBacklog::drop_one() {
  auto victim = events_.begin();
  // Searches rank 0 and then rank 1, oldest first; when neither exists, victim stays at the front,
  // which is then the oldest chunk.
  for (int rank = 0; rank < 2; ++rank) {
    auto found = std::find_if(events_.begin(), events_.end(),
                              [rank](const Event& event) { return drop_rank(event.name) == rank; });
    if (found != events_.end()) {
      victim = found;
      break;
    }
  }
  bytes_ -= size_of(*victim);
  events_.erase(victim);
}

}  // namespace ombrel::desktop
