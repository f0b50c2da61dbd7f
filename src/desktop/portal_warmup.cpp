#include "desktop/portal_warmup.hpp"

#include <gio/gio.h>

namespace ombrel::desktop {

void start_desktop_portal_early() {
  // The process's shared session connection, which GApplication registers on later. The
  // reference is kept for the process's life: dropping the last one would close the
  // connection before the call below went out.
  static GDBusConnection* const bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  // Not waited for: the answer (started, already running, or not installed) does not matter.
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "StartServiceByName",
                         g_variant_new("(su)", "org.freedesktop.portal.Desktop", 0u), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace ombrel::desktop
