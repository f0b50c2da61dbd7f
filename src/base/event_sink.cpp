/*
 * Checks event names against a fixed set of ASCII characters and forwards only valid ones to a
 * sink; an invalid event is dropped, not repaired.
 */
#include "base/event_sink.hpp"

namespace ombrel {

bool is_valid_event_name(std::string_view name) {
  // An empty name is refused.
  if (name.empty()) return false;
  for (const char c : name) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

bool emit_event(EventSink& sink, std::string_view name, const Json& payload) {
  if (!is_valid_event_name(name)) return false;
  sink.deliver(name, payload);
  return true;
}

}  // namespace ombrel
