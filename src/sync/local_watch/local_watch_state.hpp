#pragma once

// A rule's local watch between runs: the watch, what it collected, and the inventory its
// last full scan built (refreshed path by path by later runs while the watch stays usable).

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "sync/inventory.hpp"
#include "sync/local_watch/local_changes.hpp"
#include "sync/local_watch/local_watch_service.hpp"

namespace ombrel::sync {

// Past this age a watch is replaced and the root scanned in full, even when it saw nothing:
// a watch cannot report what the kernel never told it (a file system mounted over a folder).
inline constexpr std::chrono::seconds kLocalWatchMaxAge{900};

struct LocalWatchState {
  std::filesystem::path root;  // canonical
  std::chrono::steady_clock::time_point started;
  LocalWatchHandle watcher;
  std::shared_ptr<LocalChanges> changes;
  Inventory inventory;
  std::map<std::string, PathResult> skipped;
};

// Usable for an incremental run: same canonical root, younger than `max_age` in whole
// seconds, and still collecting.
bool local_watch_usable(const LocalWatchState& state, const std::filesystem::path& canonical_root,
                        std::chrono::steady_clock::time_point now,
                        std::chrono::seconds max_age = kLocalWatchMaxAge);

// A new watch on `root` with an empty collection, started at `now`; nothing when the
// service refuses (the caller scans in full and tries again next run).
std::optional<LocalWatchState> start_local_watch(LocalWatchService& service,
                                                 const std::filesystem::path& root,
                                                 std::chrono::steady_clock::time_point now);

}  // namespace ombrel::sync
