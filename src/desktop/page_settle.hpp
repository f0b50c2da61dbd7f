#pragma once

// Before the application quits, the page is given a short while to write what it still
// holds: it saves its settings a moment after each change, and a quit within that moment
// would lose the change with the page.

#include <chrono>
#include <functional>

#include <webkit2/webkit2.h>

namespace ombrel::desktop {

class PageSettle {
 public:
  PageSettle() = default;
  PageSettle(const PageSettle&) = delete;
  PageSettle& operator=(const PageSettle&) = delete;
  ~PageSettle();

  // Calls the page's settle function (window.__ombrelBeforeQuit, when the page has one) and
  // `then` once, when it has finished or `limit` has passed, whichever comes first. A second
  // run while one is waiting changes nothing. Main thread only.
  void run(WebKitWebView* view, std::chrono::milliseconds limit, std::function<void()> then);

 private:
  static void on_settled(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_time_limit(gpointer self);
  void finish();

  std::function<void()> then_;
  GCancellable* cancellable_ = nullptr;
  guint time_limit_ = 0;
  bool waiting_ = false;
};

}  // namespace ombrel::desktop
