#pragma once

// How the core pushes events to the interface. The desktop layer delivers them to the web
// view; the headless driver prints them; tests record them.

#include <string_view>

#include "base/json.hpp"

namespace ombrel {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called from any thread; implementations marshal to where they deliver.
  virtual void deliver(std::string_view name, const Json& payload) = 0;
};

// Event names that embed a caller's id may only hold letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

// Emits the event when its name is valid; returns false (and drops it) otherwise.
bool emit_event(EventSink& sink, std::string_view name, const Json& payload);

}  // namespace ombrel
