/*
 * Carries events from any thread to the page. deliver serializes the payload and queues it under
 * the mutex. take_arrivals moves the queued events, in order, into the bounded backlog on the main
 * thread. pump drains that backlog into batched script evaluations. reset_listeners bumps
 * generation_, so scripts sent to a replaced page no longer decrement in_flight_ or pump when they
 * finish.
 */
#include "desktop/event_delivery.hpp"

#include <cstdio>
#include <utility>

#include "desktop/on_main_thread.hpp"

namespace ombrel::desktop {

void WebViewEventSink::deliver(std::string_view name, const Json& payload) {
  std::string text = dump_json_lossy(payload);
  bool post = false;
  {
    std::lock_guard lock(arrivals_mutex_);
    arrivals_.push_back({std::string(name), std::move(text)});
    // std::exchange returns the old flag and sets it, so only the first event after a take asks
    // for a post; later events ride the task already pending.
    post = !std::exchange(take_posted_, true);
  }
  if (on_main_thread()) {
    take_arrivals();
  } else if (post) {
    main_thread_.post([this] { take_arrivals(); });
  }
}

void WebViewEventSink::take_arrivals() {
  std::deque<EventBacklog::Event> arrived;
  {
    std::lock_guard lock(arrivals_mutex_);
    arrived.swap(arrivals_);
    // The flag is cleared under the same lock as the swap, so an event that arrives after this
    // swap posts a fresh task instead of waiting in a queue nobody will take.
    take_posted_ = false;
  }
  for (auto& event : arrived) enqueue(std::move(event.name), std::move(event.payload_json));
}

void WebViewEventSink::remove_listener(const std::string& name) {
  auto it = listened_.find(name);
  // A name whose count reaches zero is erased, so enqueue stops sending it; removing a name that
  // was never added does nothing.
  if (it != listened_.end() && --it->second <= 0) listened_.erase(it);
}

void WebViewEventSink::reset_listeners() {
  listened_.clear();
  waiting_.clear();
  drop_logged_ = false;
  // Scripts still running for the old page carry the old generation and their completions are
  // ignored, which is why in_flight_ can restart at zero here.
  ++generation_;
  in_flight_ = 0;
}

void WebViewEventSink::enqueue(std::string name, std::string payload_json) {
  if (!view_ || !listened_.contains(name)) return;
  // A positive result from push means older events had to go; the warning is printed once until
  // reset_listeners clears drop_logged_.
  if (waiting_.push(std::move(name), std::move(payload_json)) > 0 && !drop_logged_) {
    drop_logged_ = true;
    std::fputs("ombrel: the page is not keeping up with events; dropping the oldest\n", stderr);
  }
  pump();
}

void WebViewEventSink::pump() {
  while (view_ && in_flight_ < kMaxInFlight && !waiting_.empty()) {
    // JSON is a valid script literal, so the batch is one array expression.
    std::string script = "window.__ombrelEvents&&window.__ombrelEvents([";
    for (std::size_t n = 0; n < kMaxBatch && !waiting_.empty(); ++n) {
      EventBacklog::Event event = waiting_.pop();
      if (n > 0) script += ',';
      script += '[';
      script += dump_json_lossy(Json(event.name));
      script += ',';
      script += event.payload_json;
      script += ']';
    }
    script += "])";
    // For example, with 100 events waiting and nothing in flight, one pass sends a script of 64
    // events and one of 36, leaving in_flight_ at 2.
    ++in_flight_;
    struct Done {
      WebViewEventSink* sink;
      unsigned generation;
    };
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* done = static_cast<Done*>(data);
          if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
            g_object_unref(value);
          }
          // Scripts of a page that has since been replaced no longer count.
          if (done->generation == done->sink->generation_) {
            --done->sink->in_flight_;
            done->sink->pump();
          }
          delete done;
        },
        new Done{this, generation_});
  }
}

}  // namespace ombrel::desktop
