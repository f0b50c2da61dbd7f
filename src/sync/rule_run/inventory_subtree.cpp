/*
 * Moves skipped entries between list and path-keyed map form, and folds a subtree's fresh scan
 * into the kept maps.
 */
#include "sync/rule_run/inventory_subtree.hpp"

namespace ombrel::sync {

void merge_scanned(Inventory& inventory, SkippedEntries& skipped, Inventory scanned,
                   const std::vector<PathResult>& scanned_skipped) {
  // insert_or_assign overwrites the kept value for a path. Callers remove the subtree first, so
  // entries the scan no longer finds do not linger.
  for (auto& [path, identity] : scanned) inventory.insert_or_assign(path, std::move(identity));
  for (const PathResult& entry : scanned_skipped) skipped.insert_or_assign(entry.path, entry);
}

SkippedEntries skipped_by_path(const std::vector<PathResult>& skipped) {
  SkippedEntries out;
  // For a duplicate path, the later entry wins.
  for (const PathResult& entry : skipped) out.insert_or_assign(entry.path, entry);
  return out;
}

std::vector<PathResult> skipped_list(const SkippedEntries& skipped) {
  std::vector<PathResult> out;
  out.reserve(skipped.size());
  // Comes out in path order, because the map is sorted.
  for (const auto& entry : skipped) out.push_back(entry.second);
  return out;
}

}  // namespace ombrel::sync
