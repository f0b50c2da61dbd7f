#pragma once

// What a rule's local watch collected since the rule's last run: the changed paths
// relative to the watch root, or "discarded" when the watch cannot vouch for them (lost
// events, an error, a change to the root itself, too many paths) and the next run must
// scan the root in full. Shared by the watching thread and the run, behind its own lock;
// nobody holds it for more than a set operation.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace ombrel::sync {

inline constexpr std::size_t kLocalChangesLimit = 4096;

using RelativePaths = std::set<std::filesystem::path>;  // ordered component by component

// One report of the watching service.
struct LocalFsEvent {
  enum class Kind { kChange, kAccess };
  Kind kind = Kind::kChange;
  std::vector<std::filesystem::path> paths;  // absolute
  bool rescan = false;                       // events were lost
  bool error = false;                        // the service failed for this watch
};

class LocalChanges {
 public:
  // on_local_fs_event: never touches the file system, only strips `root` and inserts.
  void on_event(const std::filesystem::path& root, const LocalFsEvent& event);

  // The collected paths, leaving an empty collection; nothing when discarded.
  std::optional<RelativePaths> take();
  // The run's own writes, so that it re-reads them even when their events come late or not
  // at all; too many make the collection discarded.
  void announce(const std::vector<std::filesystem::path>& relative_paths);
  void discard();
  bool discarded() const;
  // Whether the next take() hands over `relative`; for callers that must know a change
  // reached the collection before they act on it.
  bool holds(const std::filesystem::path& relative) const;

 private:
  mutable std::mutex mutex_;
  bool discarded_ = false;
  RelativePaths paths_;
};

// The path below `root` that `absolute` names ("" for the root itself), or nothing when it
// lies outside (a sibling "root2" of "root" included).
std::optional<std::filesystem::path> path_below_root(const std::filesystem::path& root,
                                                     const std::filesystem::path& absolute);

}  // namespace ombrel::sync
