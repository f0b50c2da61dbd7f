#pragma once

// Events waiting for the page while the scripts already in flight have not come back. A page
// that stops answering (busy, hung, being replaced) must not make the core's memory grow
// with every event emitted meanwhile, so the backlog is bounded by count and by bytes.
//
// When full it drops, oldest first within each kind:
//  1. progress reports ("…/progress"): each is superseded by the next;
//  2. any other event but terminal output: a missed state change is shown late or not at
//     all, which beats stalling the core or running out of memory;
//  3. terminal output ("…/chunk") last: its pump already waits while 256 KiB of it are not
//     acknowledged, so it only fills the backlog with very many busy terminals, and a lost
//     chunk is never acknowledged, which holds its terminal's output until the page attaches
//     again.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace ombrel::desktop {

struct EventBacklogLimits {
  std::size_t max_events = 8192;
  std::size_t max_bytes = 32 * 1024 * 1024;  // names and payload texts together
};

class EventBacklog {
 public:
  struct Event {
    std::string name;
    std::string payload_json;
  };

  explicit EventBacklog(EventBacklogLimits limits = {}) : limits_(limits) {}

  // Queues the event, first dropping older ones until it fits; an event too large for an
  // empty backlog still waits alone. Returns how many events were dropped for it.
  std::size_t push(std::string name, std::string payload_json);
  // The oldest waiting event; the backlog must not be empty.
  Event pop();

  bool empty() const { return events_.empty(); }
  std::size_t size() const { return events_.size(); }
  std::size_t bytes() const { return bytes_; }
  // Events dropped since the last clear.
  std::size_t dropped() const { return dropped_; }
  void clear();

  // 0 for the events dropped first, 2 for those dropped last.
  static int drop_rank(std::string_view name);

 private:
  bool full_for(std::size_t incoming) const;
  void drop_one();

  EventBacklogLimits limits_;
  std::deque<Event> events_;
  std::size_t bytes_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace ombrel::desktop
