#pragma once

// The process's one inotify instance, read by one thread, carrying every rule's local
// watch: one kernel watch per folder under each watched root, new folders armed as they
// appear, and each event handed to the rule's LocalChanges as an absolute path. Lost events
// (IN_Q_OVERFLOW) reach every watch as the rescan flag; an unmount or a failed read as an
// error. Two roots that share folders share the kernel's watch of each such folder.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/expected.hpp"
#include "sync/local_watch/local_changes.hpp"

namespace ombrel::sync {

class LocalWatchService;
struct InotifyEvent;

// Stops its watch when destroyed; the service may already be gone.
class LocalWatchHandle {
 public:
  LocalWatchHandle() = default;
  LocalWatchHandle(std::weak_ptr<LocalWatchService> service, std::uint64_t id)
      : service_(std::move(service)), id_(id) {}
  LocalWatchHandle(LocalWatchHandle&& other) noexcept;
  LocalWatchHandle& operator=(LocalWatchHandle&& other) noexcept;
  ~LocalWatchHandle() { reset(); }
  void reset();
  explicit operator bool() const { return id_ != 0; }

 private:
  std::weak_ptr<LocalWatchService> service_;
  std::uint64_t id_ = 0;
};

class LocalWatchService : public std::enable_shared_from_this<LocalWatchService> {
 public:
  // Nothing when the kernel gives no inotify instance.
  static Expected<std::shared_ptr<LocalWatchService>, std::string> create();
  ~LocalWatchService();
  LocalWatchService(const LocalWatchService&) = delete;
  LocalWatchService& operator=(const LocalWatchService&) = delete;

  // Watches every folder under `root` (a canonical folder), reporting into `changes`.
  // Refused, with nothing left behind, when a folder cannot be watched (ENOSPC: the
  // user's watch limit); the rule then scans in full and tries again next run.
  Expected<LocalWatchHandle, std::string> watch(const std::filesystem::path& root,
                                                std::shared_ptr<LocalChanges> changes);

  // Hands one read's records to the watches as the reading thread does; for tests that
  // feed events the kernel is slow to produce (an overflow).
  void dispatch(const std::vector<InotifyEvent>& events);

  std::size_t kernel_watch_count() const;

 private:
  struct State;
  explicit LocalWatchService(std::unique_ptr<State> state);
  friend class LocalWatchHandle;
  void unwatch(std::uint64_t id);
  void read_loop();

  std::unique_ptr<State> state_;
};

// The service of the process, made on first use; nothing when inotify is unavailable.
std::shared_ptr<LocalWatchService> local_watch_service();

}  // namespace ombrel::sync
