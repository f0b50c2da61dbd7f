/*
 * Keeps a rule's local inventory current. When the watch is usable, its pending changes are taken.
 * No changes means nothing is scanned and false is returned. Otherwise each change rescans only
 * the smallest subtree that covers it; without a usable watch, a new watch is started and the
 * whole root is scanned. The exclusion matcher is built once per refresh and shared by every scan.
 * Any failure empties the watch state, so the next run scans in full.
 */
#include "sync/rule_run/local_inventory.hpp"

#include <set>
#include <utility>

#include "base/lossy_utf8.hpp"
#include "sync/exclusion_rules.hpp"
#include "sync/root_scan.hpp"
#include "sync/rule_run/inventory_subtree.hpp"
#include "sync/scan_items.hpp"
#include "sync/sync_cancelled.hpp"

namespace ombrel::sync {
namespace {

using Clock = std::chrono::steady_clock;

// Progress events go out only when an app handle is given.
std::optional<ScanProgressTarget> progress_of(const LocalInventoryRequest& request) {
  if (!request.app) return std::nullopt;
  return ScanProgressTarget{request.app, request.operation_id};
}

class Refresh {
 public:
  Refresh(const LocalInventoryRequest& request, LocalWatchState& state,
          std::shared_ptr<const ExclusionMatcher> matcher)
      : request_(request), state_(state), matcher_(std::move(matcher)) {}

  // Walks the path's components from the top and rescans at the first point that settles it. For
  // example, with "a" a known folder and "a/b" now a file, "a/b/c" rescans "a/b", which also
  // removes "a/b/c".
  asio::awaitable<Expected<void, AppError>> changed_path(const std::filesystem::path& changed) {
    auto components = notification_components(changed);
    if (!components) co_return unexpected(parse_app_error(components.error()));
    // The whole root, rescanned for a name at its top, covers every later path.
    if (rescanned_.contains("")) co_return Expected<void, AppError>{};
    std::string prefix;
    for (std::size_t i = 0; i < components->size(); ++i) {
      if (request_.cancel.stop_requested()) co_return unexpected(sync_cancelled_error());
      // A name that is never synced is recorded by a scan of its folder, which judges the
      // exclusion lines first.
      if (name_fault((*components)[i]) != NameFault::kNone) {
        auto rescanned = co_await rescan(prefix);
        co_return rescanned;
      }
      if (!prefix.empty()) prefix += '/';
      prefix += (*components)[i];
      // An earlier rescan of this prefix already took in everything below it.
      if (rescanned_.contains(prefix)) co_return Expected<void, AppError>{};
      if (i + 1 == components->size()) {
        auto rescanned = co_await rescan(prefix);
        co_return rescanned;
      }
      // A folder that is new, gone or of another kind cannot be entered; its subtree is rescanned
      // whole.
      auto descend = still_known_folder(prefix);
      if (!descend) co_return unexpected(std::move(descend).error());
      if (!*descend) {
        auto rescanned = co_await rescan(prefix);
        co_return rescanned;
      }
    }
    co_return Expected<void, AppError>{};
  }

 private:
  // The prefix is a folder now and was one in the kept inventory.
  Expected<bool, AppError> still_known_folder(const std::string& prefix) {
    const std::string full = local_scan_path(request_.local_path, prefix);
    struct stat status {};
    if (::lstat(full.c_str(), &status) != 0) {
      const int error = errno;
      // A missing entry is not an error: its prefix gets rescanned.
      if (error == ENOENT) return false;
      return unexpected(map_local_failure(full, error));
    }
    const auto known = state_.inventory.find(prefix);
    return S_ISDIR(status.st_mode) && known != state_.inventory.end() &&
           known->second.kind == "dir";
  }

  asio::awaitable<Expected<void, AppError>> rescan(const std::string& prefix) {
    // Named first: GCC 12 mishandles temporaries inside a co_await expression.
    ScanRequest subtree{request_.local_path, prefix, nullptr, progress_of(request_),
                        request_.cancel};
    // The kept maps change only after the scan succeeds.
    auto scanned = co_await scan_sync_root(std::move(subtree), matcher_);
    if (!scanned) co_return unexpected(std::move(scanned).error());
    remove_subtree(state_.inventory, prefix);
    remove_subtree(state_.skipped, prefix);
    merge_scanned(state_.inventory, state_.skipped, std::move(scanned->inventory),
                  scanned->skipped);
    // Recording the prefix lets later changed paths below it return early.
    rescanned_.insert(prefix);
    co_return Expected<void, AppError>{};
  }

  const LocalInventoryRequest& request_;
  LocalWatchState& state_;
  std::shared_ptr<const ExclusionMatcher> matcher_;
  std::set<std::string> rescanned_;
};

asio::awaitable<Expected<bool, AppError>> incremental(
    const LocalInventoryRequest& request, LocalWatchState& state, const RelativePaths& changed,
    std::shared_ptr<const ExclusionMatcher> matcher) {
  // The caller returns before this point when `changed` is empty, so `begin()` points at a path.
  // The count stays 0 because nothing has been scanned yet.
  if (request.app) {
    emit_scan_progress(*progress_of(request), "local", 0,
                       escape_invalid_utf8(changed.begin()->generic_string()));
  }
  Refresh refresh(request, state, std::move(matcher));
  for (const std::filesystem::path& path : changed) {
    auto done = co_await refresh.changed_path(path);
    if (!done) co_return unexpected(std::move(done).error());
  }
  // Each subtree scan checks only its own size, so the merged total is checked here.
  if (state.inventory.size() > kMaxScanEntries) {
    co_return unexpected(parse_app_error(kScanLimitExceeded));
  }
  // True means the watch saw changes, even if the rescans found the same entries.
  co_return true;
}

asio::awaitable<Expected<bool, AppError>> full(const LocalInventoryRequest& request,
                                               std::optional<LocalWatchState>& watch,
                                               std::shared_ptr<const ExclusionMatcher> matcher) {
  // Dropped first, so a failed scan leaves no old state behind.
  watch.reset();
  const Clock::time_point now = Clock::now();
  std::optional<LocalWatchState> fresh;
  // The watch starts before the scan, with the same start time, so changes made during the scan
  // are caught.
  if (request.service) fresh = start_local_watch(*request.service, request.canonical_root, now);
  // Without a watch the inventory still lives here for this run; the state is never usable,
  // so the next run scans in full and tries to watch again.
  if (!fresh) fresh = LocalWatchState{request.canonical_root, now, {}, nullptr, {}, {}};
  ScanRequest whole{request.local_path, "", nullptr, progress_of(request), request.cancel};
  auto scanned = co_await scan_sync_root(std::move(whole), std::move(matcher));
  if (!scanned) co_return unexpected(std::move(scanned).error());
  fresh->inventory = std::move(scanned->inventory);
  fresh->skipped = skipped_by_path(scanned->skipped);
  // Replaces the watch state only after the scan succeeds.
  watch = std::move(fresh);
  co_return true;
}

}  // namespace

Result<std::vector<std::string>> notification_components(const std::filesystem::path& changed) {
  std::vector<std::string> out;
  for (const std::filesystem::path& part : changed) {
    const std::string& name = part.native();
    // Names that are never synced pass through; only the NameFault::kNotAName result rejects the
    // path.
    if (name_fault(name) == NameFault::kNotAName) {
      return unexpected(std::string(kInvalidNotificationPath));
    }
    out.push_back(name);
  }
  // A path with no components names nothing to refresh.
  if (out.empty()) return unexpected(std::string(kInvalidNotificationPath));
  return out;
}

asio::awaitable<Expected<bool, AppError>> refresh_local_inventory(
    LocalInventoryRequest request, std::optional<LocalWatchState>& watch) {
  std::optional<RelativePaths> changed;
  // A missing, stale or unusable watch leaves `changed` unset, which forces a full scan.
  if (watch &&
      local_watch_usable(*watch, request.canonical_root, Clock::now(), request.watch_max_age)) {
    changed = watch->changes->take();
  }
  // No pending change means the local side is unchanged, so no matcher is built and nothing is
  // scanned.
  if (changed && changed->empty()) co_return false;

  auto matcher = build_exclusion_matcher(request.excludes);
  if (!matcher) {
    // A bad exclusion line also drops the watch.
    watch.reset();
    co_return unexpected(std::move(matcher).error());
  }
  auto shared = std::make_shared<const ExclusionMatcher>(std::move(*matcher));
  // Called only once a scan is certain to run.
  if (request.mark_scanning) request.mark_scanning();
  Expected<bool, AppError> refreshed = false;
  if (changed) {
    refreshed = co_await incremental(request, *watch, *changed, std::move(shared));
  } else {
    refreshed = co_await full(request, watch, std::move(shared));
  }
  // Covers scan failures, cancellation and the size limit.
  if (!refreshed) watch.reset();
  co_return refreshed;
}

}  // namespace ombrel::sync
