#pragma once

// What the application does with the extensions' children when it exits.

namespace ombrel::plugins {

// Stops every sidecar, then kills every plugin process: each call returns only once its
// child is reaped, so no sidecar outlives the first plugin process kill. Then waits, at
// most 5 s, for their reader and waiter threads to deliver their last events.
void stop_extension_children();

}  // namespace ombrel::plugins
