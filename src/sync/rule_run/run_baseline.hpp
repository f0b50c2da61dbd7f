#pragma once

// A run's copy of its rule's baseline, with a note of whether the run changed it: the end
// step writes the journal (every path of the baseline) only when something did, and learns
// that without comparing each of up to 200,000 entries with the stored baseline.

#include <string>
#include <utility>

#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync {

struct RunBaseline {
  BaselineMap paths;
  bool changed = false;

  // `path` becomes `state`; a change only where it was absent or different.
  void put(const std::string& path, Baseline state) {
    auto [slot, inserted] = paths.try_emplace(path);
    if (!inserted && slot->second == state) return;
    slot->second = std::move(state);
    changed = true;
  }

  void drop(const std::string& path) {
    if (paths.erase(path) > 0) changed = true;
  }
};

}  // namespace ombrel::sync
