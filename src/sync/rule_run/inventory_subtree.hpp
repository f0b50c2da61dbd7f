#pragma once

// Kept inventories refreshed one subtree at a time: a path and everything below it taken
// out, and a fresh scan of that subtree merged in.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sync/inventory.hpp"

namespace ombrel::sync {

using SkippedEntries = std::map<std::string, PathResult>;

// Removes `prefix` and every key below it ("a" takes "a/b", never "ab"); an empty prefix
// removes everything.
template <class Map>
void remove_subtree(Map& entries, std::string_view prefix) {
  if (prefix.empty()) {
    entries.clear();
    return;
  }
  entries.erase(std::string(prefix));
  const std::string below = std::string(prefix) + "/";
  auto it = entries.lower_bound(below);
  while (it != entries.end() && it->first.starts_with(below)) it = entries.erase(it);
}

// New values replace old ones.
void merge_scanned(Inventory& inventory, SkippedEntries& skipped, Inventory scanned,
                   const std::vector<PathResult>& scanned_skipped);

SkippedEntries skipped_by_path(const std::vector<PathResult>& skipped);
std::vector<PathResult> skipped_list(const SkippedEntries& skipped);

}  // namespace ombrel::sync
