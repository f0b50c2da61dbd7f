#pragma once

// How a command sees the outcome of its change: it waits, without a time limit, until the
// host's supervisor publishes a settled snapshot for the generation it saw and a request at
// least as high. A newer generation ends the wait with "ssh.connection_superseded".

#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "connections/connection_manager.hpp"

namespace ombrel::connections {

asio::awaitable<Result<ConnectionSnapshot>> wait_settled_snapshot(
    std::shared_ptr<ValueWatch<std::uint64_t>> generation_watch,
    std::shared_ptr<ValueWatch<ConnectionSnapshot>> snapshot_watch, std::uint64_t generation,
    std::uint64_t request);
asio::awaitable<Result<ConnectionSnapshot>> wait_settled_snapshot(const HostEntry& entry,
                                                                  std::uint64_t generation,
                                                                  std::uint64_t request);

// The owner's session id from a settled snapshot, else its error, else
// "ssh.connect_failed_or_timeout".
Result<std::string> owner_session_of(const ConnectionSnapshot& snapshot, SessionOwner owner);

// For connection_session and the transfer engine's retry: the owner's session once the
// host's current demand is settled; no demand change. "ssh.connect_failed_or_timeout" at
// once when the owner is not wanted.
asio::awaitable<Result<std::string>> wait_owner_session(ConnectionManager& manager,
                                                        std::string host_id, SessionOwner owner);

}  // namespace ombrel::connections
