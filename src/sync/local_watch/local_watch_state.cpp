/*
 * Decides whether a rule's saved watch can still serve an incremental run, and starts fresh
 * watches with empty collections.
 */
#include "sync/local_watch/local_watch_state.hpp"

namespace ombrel::sync {

bool local_watch_usable(const LocalWatchState& state, const std::filesystem::path& canonical_root,
                        std::chrono::steady_clock::time_point now, std::chrono::seconds max_age) {
  if (!state.watcher || !state.changes || state.root != canonical_root) return false;
  // The age is cut to whole seconds, so with max_age 900, an age of 900.4 s counts as 900 and is
  // no longer usable, while 899.9 s counts as 899 and is.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - state.started);
  return age < max_age && !state.changes->discarded();
}

std::optional<LocalWatchState> start_local_watch(LocalWatchService& service,
                                                 const std::filesystem::path& root,
                                                 std::chrono::steady_clock::time_point now) {
  auto changes = std::make_shared<LocalChanges>();
  auto watcher = service.watch(root, changes);
  if (!watcher) return std::nullopt;
  return LocalWatchState{root, now, std::move(*watcher), std::move(changes), {}, {}};
}

}  // namespace ombrel::sync
