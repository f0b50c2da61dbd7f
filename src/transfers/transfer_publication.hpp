#pragma once

// How a transfer's state reaches the interface: summaries on "transfers://changed", each
// with a revision one above the last, and progress reports on "transfer://<id>".
// publish_lock is held across the revision's increment, the build and the emission, so
// that revisions and events keep one order and a snapshot sees a state between two
// publications.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/event_sink.hpp"
#include "transfers/transfer_registry.hpp"

namespace ombrel::transfers {

inline constexpr std::string_view kTransfersChanged = "transfers://changed";
inline constexpr std::string_view kTransferChannelPrefix = "transfer://";

// The registry and the publish lock, which is always taken before the registry's lock.
struct TransferBoard {
  TransferRegistry registry;
  std::mutex publish_lock;
};

void publish_transfer_change(TransferBoard& board, EventSink& events, const std::string& id,
                             TransferEntry& entry);

// The summaries of every entry with a spec, between two publications.
Json snapshot_transfers(TransferBoard& board);

// Removes the id and emits {id, revision, removed: true}; false when it was not there.
bool remove_published_transfer(TransferBoard& board, EventSink& events, const std::string& id);

// Records the report as the entry's last progress (a report without `folder` or `stage`
// keeps the previous ones), publishes the entry, then emits the report on `channel`.
// Channels other than "transfer://<registered id>" only get the report.
void report_transfer_progress(TransferBoard& board, EventSink& events, std::string_view channel,
                              const TransferProgress& report);

// Carries a child entry's byte count into its parent: parent − last seen + child, floored
// at 0 and saturating; then the path's upload baseline offset.
void fold_child_progress(TransferEntry& parent, const TransferEntry& child,
                         std::uint64_t& last_seen, const std::string& local_path);

}  // namespace ombrel::transfers
