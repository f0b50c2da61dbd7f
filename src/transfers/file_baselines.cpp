/*
 * Reads and changes the per-source baselines in the entry's `upload` map, each inside `with`, so
 * every lookup and its change happen as one step on the shared map.
 */
#include "transfers/file_baselines.hpp"

namespace ombrel::transfers {

// The baseline is returned by value, so the caller keeps it after `with` ends.
std::optional<UploadBaseline> baseline_of(const TransferEntry& entry, const std::string& source) {
  return entry.upload.with([&](const UploadBaselines& baselines) -> std::optional<UploadBaseline> {
    auto it = baselines.find(source);
    if (it == baselines.end()) return std::nullopt;
    return it->second;
  });
}

void set_baseline(TransferEntry& entry, const std::string& source, UploadBaseline baseline) {
  // Overwrites any earlier record for the same source.
  entry.upload.with([&](UploadBaselines& baselines) { baselines[source] = std::move(baseline); });
}

void record_copy_end(TransferEntry& entry, const std::string& source, std::uint64_t offset,
                     bool committed) {
  entry.upload.with([&](UploadBaselines& baselines) {
    auto it = baselines.find(source);
    if (it == baselines.end()) return;
    it->second.offset = offset;
    it->second.committed = committed;
  });
}

}  // namespace ombrel::transfers
