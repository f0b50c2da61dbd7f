#pragma once

// The connection manager's hooks: port forwarding, and those of subsystems that have not
// landed yet (transfers, folder sync, the host monitor), which report nothing (no transfers
// waiting or flagged, no sync rules, no monitor reports) until their subsystem registers the
// real one here.

#include "connections/connection_hooks.hpp"

namespace ombrel::commands {

connections::ConnectionHooks pending_connection_hooks();

}  // namespace ombrel::commands
