/*
 * Carries transfer state to the interface: summaries with revisions, progress reports, removals,
 * and the folding of a child's bytes into its parent. Every change that emits a summary or removal
 * holds the board's publish_lock while it raises the revision and emits, so revisions and events
 * keep one order. Progress reports are stored on the entry and published as a change before the
 * report itself goes out.
 */
#include "transfers/transfer_publication.hpp"

#include <limits>

#include "transfers/transfer_summary.hpp"

namespace ombrel::transfers {

void publish_transfer_change(TransferBoard& board, EventSink& events, const std::string& id,
                             TransferEntry& entry) {
  std::lock_guard publishing(board.publish_lock);
  // The revision rises even when no summary is built, so a later summary may skip a number.
  entry.revision.fetch_add(1);
  if (auto summary = build_transfer_summary(id, entry)) {
    emit_event(events, kTransfersChanged, *summary);
  }
}

Json snapshot_transfers(TransferBoard& board) {
  std::lock_guard publishing(board.publish_lock);
  return summaries_of_transfers(board.registry.clone_all());
}

bool remove_published_transfer(TransferBoard& board, EventSink& events, const std::string& id) {
  std::lock_guard publishing(board.publish_lock);
  TransferHandle removed = board.registry.remove(id);
  if (!removed) return false;
  // Keys in byte order, like every record assembled key by key.
  Json record = Json::object();
  record["id"] = id;
  record["removed"] = true;
  // fetch_add returns the old value, so a removed entry last at revision 6 is emitted with 7.
  record["revision"] = removed->revision.fetch_add(1) + 1;
  emit_event(events, kTransfersChanged, record);
  return true;
}

void report_transfer_progress(TransferBoard& board, EventSink& events, std::string_view channel,
                              const TransferProgress& report) {
  if (channel.starts_with(kTransferChannelPrefix)) {
    const std::string id(channel.substr(kTransferChannelPrefix.size()));
    if (TransferHandle entry = board.registry.find(id)) {
      if (report.needs_conflicts) entry->conflict_request.fetch_add(1);
      entry->last_progress.with([&](std::optional<TransferProgress>& last) {
        TransferProgress merged = report;
        if (last) {
          if (!merged.folder) merged.folder = last->folder;
          // Only folder and stage are carried forward; other members always come from the new
          // report.
          if (!merged.stage) merged.stage = last->stage;
        }
        last = std::move(merged);
      });
      publish_transfer_change(board, events, id, *entry);
    }
  }
  // The report goes out on its channel whether or not an entry was found.
  emit_event(events, channel, transfer_progress_to_json(report));
}

void fold_child_progress(TransferEntry& parent, const TransferEntry& child,
                         std::uint64_t& last_seen, const std::string& local_path) {
  const std::uint64_t child_value = child.transferred().load();
  std::uint64_t current = parent.transferred().load();
  std::uint64_t next;
  do {
    // Example: parent 100, last seen 30, child now 50 gives floor 70 and next 120; a parent at 20
    // below last seen 30 gives floor 0 and next 50.
    const std::uint64_t floor = current > last_seen ? current - last_seen : 0;
    next = floor > std::numeric_limits<std::uint64_t>::max() - child_value
               ? std::numeric_limits<std::uint64_t>::max()
               : floor + child_value;
  } while (!parent.transferred().compare_exchange_weak(current, next));
  last_seen = child_value;
  parent.upload.with([&](UploadBaselines& baselines) {
    auto it = baselines.find(local_path);
    // A path without a baseline leaves the baselines unchanged; the byte count is still folded.
    if (it != baselines.end()) it->second.offset = child_value;
  });
}

}  // namespace ombrel::transfers
