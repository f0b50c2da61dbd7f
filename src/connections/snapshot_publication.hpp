#pragma once

// Storing and announcing a host's snapshot. Publication holds the host's demand lock while it
// emits, so one host's snapshots go out in revision order, and it drops a snapshot made for
// a generation that has moved on or one that equals what is published.

#include <cstdint>

#include "base/app_handle.hpp"
#include "connections/host_entry.hpp"

namespace ombrel::connections {

inline constexpr std::string_view kConnectionsChangedEvent = "connections://changed";
inline constexpr std::string_view kForwardChangedEvent = "forward://changed";

// Ids a forward key keeps: the first ever recorded and the two newest.
inline constexpr std::size_t kForwardIdsKept = 3;

// `app` may be null (nothing is emitted, the snapshot is still stored).
void publish_connection_snapshot(HostEntry& entry, AppHandle* app, std::uint64_t generation,
                                 ConnectionSnapshot snapshot);

}  // namespace ombrel::connections
