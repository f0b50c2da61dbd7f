#pragma once

// What the application does with the extensions' children when it exits.

namespace ombrel::plugins {

// Stops every sidecar, then kills every plugin process: each call returns only once its
// child is reaped, so no sidecar outlives the first plugin process kill. Then waits, at
// most 5 s, for the plugin processes' reader and waiter threads to deliver their last events
// (a sidecar's readers run on the runtime, and a killed sidecar reports no exit).
void stop_extension_children();

}  // namespace ombrel::plugins
