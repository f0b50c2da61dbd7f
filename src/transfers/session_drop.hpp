#pragma once

// The transfer side of a torn-down SSH session, registered into the connection manager's
// hook slot by the composition root.

#include <cstdint>
#include <memory>
#include <string>

#include "base/event_sink.hpp"
#include "connections/connection_hooks.hpp"
#include "transfers/transfer_engine.hpp"

namespace ombrel::transfers {

// Every unfinished transfer with a spec on the session: when not paused it waits for its
// connection, and a running one is also paused so that its worker stops; each is
// published, then the journal is written once (its failure ignored). The number of
// transfers found.
std::uint64_t mark_session_dropped(TransferEngine& engine, EventSink& events,
                                   const std::string& session_id);

// Whether a transfer of the host waits for its connection (and is not cancelled).
bool host_has_waiting_transfers(TransferEngine& engine, const std::string& host_id);

std::shared_ptr<connections::SessionDropHook> make_session_drop_hook(TransferEngine& engine);

}  // namespace ombrel::transfers
