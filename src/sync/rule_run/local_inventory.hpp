#pragma once

// A rule run's local side: the inventory kept in the rule's local watch, refreshed only for
// the paths the watch saw change while the watch is usable, and otherwise replaced by a
// full scan under a freshly started watch (started first, so nothing that changes during
// the scan is missed).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "base/app_handle.hpp"
#include "ssh/progress/progress_operations.hpp"
#include "sync/local_watch/local_watch_state.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kInvalidNotificationPath = "invalid filesystem notification path";

struct LocalInventoryRequest {
  std::string local_path;                // as the rule stores it; scans start here
  std::filesystem::path canonical_root;  // the watch's root
  std::vector<std::string> excludes;
  std::string operation_id;
  ssh::CancelFlag cancel;
  AppHandle* app = nullptr;  // for "sync://progress"; null: silent
  std::chrono::seconds watch_max_age = kLocalWatchMaxAge;
  std::function<void()> mark_scanning;
  // The process's watch service; null when inotify is unavailable (every run scans fully).
  std::shared_ptr<LocalWatchService> service;
};

// Leaves the refreshed inventory in `watch` (a new state after a full scan) and tells
// whether the local side changed. On failure `watch` is emptied: the next run starts over.
asio::awaitable<Expected<bool, AppError>> refresh_local_inventory(
    LocalInventoryRequest request, std::optional<LocalWatchState>& watch);

// A changed path's components, each a name of an entry (names never synced included).
Result<std::vector<std::string>> notification_components(const std::filesystem::path& changed);

}  // namespace ombrel::sync
