#pragma once

// Core → page: events reach the page's listeners through scripts evaluated in the web view.
// Only events the page listens to are sent; a bounded number of scripts is in flight and the
// events waiting meanwhile go out together in the next one. What waits is bounded too
// (event_backlog.hpp says what is dropped when the page falls behind).
//
// Events from other threads pass one queue in arrival order and are taken on the main thread
// by one posted task; an event emitted on the main thread itself takes that queue at once, so
// it goes out without waiting for the main loop's next turn and still after every event
// emitted before it.

#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "base/event_sink.hpp"
#include "base/main_thread.hpp"
#include "desktop/event_backlog.hpp"

namespace ombrel::desktop {

class WebViewEventSink final : public EventSink {
 public:
  explicit WebViewEventSink(MainThread& main_thread) : main_thread_(main_thread) {}

  // Any thread.
  void deliver(std::string_view name, const Json& payload) override;

  // Main thread only, from here on.
  void attach(WebKitWebView* view) { view_ = view; }
  void detach() { view_ = nullptr; }
  // The page's listeners, counted per event name; a new page starts with none.
  void add_listener(const std::string& name) { ++listened_[name]; }
  void remove_listener(const std::string& name);
  void reset_listeners();

 private:
  static constexpr int kMaxInFlight = 16;
  static constexpr std::size_t kMaxBatch = 64;

  // Main thread: moves every arrived event to `waiting_`, in order.
  void take_arrivals();
  void enqueue(std::string name, std::string payload_json);
  void pump();

  MainThread& main_thread_;

  // Any thread, under arrivals_mutex_.
  std::mutex arrivals_mutex_;
  std::deque<EventBacklog::Event> arrivals_;
  bool take_posted_ = false;

  WebKitWebView* view_ = nullptr;
  std::map<std::string, int, std::less<>> listened_;
  EventBacklog waiting_;
  bool drop_logged_ = false;  // once per page
  int in_flight_ = 0;
  unsigned generation_ = 0;
};

}  // namespace ombrel::desktop
