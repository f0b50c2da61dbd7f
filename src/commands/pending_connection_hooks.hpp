#pragma once

// The connection manager's hooks: port forwarding, and those of subsystems that have not
// landed yet (transfers, folder sync), which report nothing (no transfers waiting or flagged,
// no sync rules) until their subsystem registers the real one here. The set-up step replaces
// the monitor slot, which reports nothing here, with the host tools' monitor.

#include "connections/connection_hooks.hpp"

namespace ombrel::commands {

connections::ConnectionHooks pending_connection_hooks();

}  // namespace ombrel::commands
