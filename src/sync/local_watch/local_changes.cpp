/*
 * Gathers the paths below a root that local file events touched, under one mutex, until take hands
 * them over. Any doubt discards the whole set: an error or rescan event, an event with no paths,
 * the root itself, or more than kLocalChangesLimit paths. Once discarded, take yields nothing, and
 * none of these methods clears the flag.
 */
#include "sync/local_watch/local_changes.hpp"

#include <string_view>

namespace ombrel::sync {

std::optional<std::filesystem::path> path_below_root(const std::filesystem::path& root,
                                                     const std::filesystem::path& absolute) {
  std::string_view base = root.native();
  while (base.size() > 1 && base.ends_with('/')) base.remove_suffix(1);
  const std::string_view full = absolute.native();
  // The check that follows rejects siblings that only share the prefix: root "/home/u" against
  // "/home/user2" leaves "ser2" and gives nothing.
  if (!full.starts_with(base)) return std::nullopt;
  std::string_view rest = full.substr(base.size());
  if (rest.empty()) return std::filesystem::path();
  if (base != "/") {
    if (rest.front() != '/') return std::nullopt;
    rest.remove_prefix(1);
  }
  while (rest.ends_with('/')) rest.remove_suffix(1);
  return std::filesystem::path(rest);
}

void LocalChanges::on_event(const std::filesystem::path& root, const LocalFsEvent& event) {
  std::lock_guard lock(mutex_);
  if (event.error || event.rescan || event.paths.empty()) {
    discarded_ = true;
    paths_.clear();
    return;
  }
  // Access events change nothing, and once the set is discarded no new paths are gathered.
  if (event.kind == LocalFsEvent::Kind::kAccess || discarded_) return;
  for (const std::filesystem::path& absolute : event.paths) {
    auto relative = path_below_root(root, absolute);
    if (relative) paths_.insert(std::move(*relative));
  }
  // An event on the root itself cannot be narrowed to paths below it.
  if (paths_.contains(std::filesystem::path()) || paths_.size() > kLocalChangesLimit) {
    discarded_ = true;
    paths_.clear();
  }
}

std::optional<RelativePaths> LocalChanges::take() {
  std::lock_guard lock(mutex_);
  if (discarded_) return std::nullopt;
  return std::exchange(paths_, {});
}

void LocalChanges::announce(const std::vector<std::filesystem::path>& relative_paths) {
  std::lock_guard lock(mutex_);
  if (discarded_) return;
  if (paths_.size() + relative_paths.size() > kLocalChangesLimit) {
    discarded_ = true;
    paths_.clear();
    return;
  }
  paths_.insert(relative_paths.begin(), relative_paths.end());
}

void LocalChanges::discard() {
  std::lock_guard lock(mutex_);
  discarded_ = true;
  paths_.clear();
}

bool LocalChanges::discarded() const {
  std::lock_guard lock(mutex_);
  return discarded_;
}

bool LocalChanges::holds(const std::filesystem::path& relative) const {
  std::lock_guard lock(mutex_);
  return !discarded_ && paths_.contains(relative);
}

}  // namespace ombrel::sync
