/*
 * Calls the page's pre-quit function and then the caller's continuation exactly once, on whichever
 * comes first: the call's completion or a GLib timeout. run arms both, with the call tied to one
 * cancellable. Whichever callback fires first reaches finish, which removes the timer, cancels the
 * call and clears waiting_, so the later arrival does nothing.
 */
#include "desktop/page_settle.hpp"

#include <cstdio>
#include <utility>

namespace ombrel::desktop {
namespace {

// A promise the call waits for; a page without the function (still starting) answers at once.
constexpr const char* kSettleCall =
    "const settle = window.__ombrelBeforeQuit;\n"
    "return typeof settle === 'function' ? settle() : null;";

}  // namespace

PageSettle::~PageSettle() {
  if (time_limit_ != 0) g_source_remove(time_limit_);
  if (cancellable_ != nullptr) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
}

void PageSettle::run(WebKitWebView* view, std::chrono::milliseconds limit,
                     std::function<void()> then) {
  if (waiting_) return;
  waiting_ = true;
  then_ = std::move(then);
  // Each run needs a fresh cancellable, because finish leaves the previous one cancelled.
  if (cancellable_ != nullptr) g_object_unref(cancellable_);
  cancellable_ = g_cancellable_new();
  time_limit_ = g_timeout_add(static_cast<guint>(limit.count()), on_time_limit, this);
  webkit_web_view_call_async_javascript_function(view, kSettleCall, -1, nullptr, nullptr, nullptr,
                                                 cancellable_, on_settled, this);
}

void PageSettle::on_settled(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                         result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) {
    // Cancelled: the time limit came first and has already gone on.
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      std::fprintf(stderr, "ombrel: the page could not save before quitting: %s\n", error->message);
    }
    g_error_free(error);
  }
  static_cast<PageSettle*>(self)->finish();
}

gboolean PageSettle::on_time_limit(gpointer self) {
  auto* settle = static_cast<PageSettle*>(self);
  // Zeroed before finish: returning G_SOURCE_REMOVE already removes this source, so finish must
  // not remove it a second time.
  settle->time_limit_ = 0;
  std::fprintf(stderr, "ombrel: the page did not finish saving before quitting\n");
  settle->finish();
  return G_SOURCE_REMOVE;
}

void PageSettle::finish() {
  if (!waiting_) return;
  waiting_ = false;
  if (time_limit_ != 0) {
    g_source_remove(time_limit_);
    time_limit_ = 0;
  }
  g_cancellable_cancel(cancellable_);
  // then_ is moved out and waiting_ is cleared before the call, so the continuation may start
  // another run without that run being ignored or its continuation overwritten.
  auto then = std::move(then_);
  then_ = nullptr;
  then();
}

}  // namespace ombrel::desktop
