#include "desktop/glib_main_thread.hpp"

#include <glib.h>

namespace ombrel::desktop {

void GlibMainThread::post(std::function<void()> task) {
  // An idle source at default priority rather than g_main_context_invoke: invoke runs the
  // task at once when the caller already owns the context, and a reply must never run
  // inside the call that produced it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace ombrel::desktop
