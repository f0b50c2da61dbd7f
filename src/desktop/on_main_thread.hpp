#pragma once

// Runs a GTK call on the main thread and hands back its result. On the main thread itself
// it runs at once: posting there and waiting would wait for ourselves. From another thread
// it is posted and waited for, up to a limit, so a main loop that has stopped cannot hold
// the caller for ever.

#include <glib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "base/app_error.hpp"
#include "base/main_thread.hpp"

namespace ombrel::desktop {

inline bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

template <class T, class Fn>
Result<T> run_on_main_thread(MainThread& main_thread, Fn fn,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  if (on_main_thread()) return fn();
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  main_thread.post([promise, fn = std::move(fn)]() mutable { promise->set_value(fn()); });
  if (future.wait_for(limit) != std::future_status::ready) {
    return unexpected(std::string("the main thread did not answer in time"));
  }
  return future.get();
}

}  // namespace ombrel::desktop
