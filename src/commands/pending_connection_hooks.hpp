#pragma once

// The connection manager's hooks into subsystems that have not landed yet: transfers, folder
// sync, the host monitor and port forwarding. Each reports nothing (no transfers waiting
// or flagged, no sync rules, no monitor reports, no forwards) until its subsystem registers the
// real one here.

#include "connections/connection_hooks.hpp"

namespace ombrel::commands {

connections::ConnectionHooks pending_connection_hooks();

}  // namespace ombrel::commands
