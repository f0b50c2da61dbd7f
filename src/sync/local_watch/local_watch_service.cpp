/*
 * Runs one non-blocking inotify instance and a reader thread that polls it together with an
 * eventfd used as a stop signal, decodes each read into InotifyEvent records and hands them, under
 * the state mutex, to the watches they concern. State keeps two maps in step: each watch's kernel
 * descriptors with their folders, and each kernel descriptor with the watches that use it and the
 * folder it means to each. A descriptor therefore leaves the kernel only when its last user
 * forgets it. Folders that are created or moved in are armed with everything below them, folders
 * that are moved out or dropped by the kernel are forgotten, and a failed reader marks every watch
 * as failed.
 */
#include "sync/local_watch/local_watch_service.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "base/os_error.hpp"
#include "base/unique_fd.hpp"
#include "sync/local_watch/inotify_events.hpp"

namespace ombrel::sync {
namespace {

// Never access or open events: reading a file is no change.
constexpr std::uint32_t kFolderMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                      IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// Used only to classify events: a mask with nothing beyond these bits and IN_ISDIR becomes
// kAccess, and kFolderMask asks for none of them.
constexpr std::uint32_t kAccessMask = IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE;
// Size of the buffer for one read of the inotify descriptor; a decode that reports a cut-short
// record ends the reader.
constexpr std::size_t kReadSize = 64 * 1024;

// Compares the strings without normalising them: with top "/a/b", "/a/b" and "/a/b/c" are below
// it, but "/a/bc" is not.
bool is_below(const std::filesystem::path& folder, const std::filesystem::path& top) {
  const std::string& f = folder.native();
  const std::string& t = top.native();
  return f == t || (f.starts_with(t) && f.size() > t.size() && f[t.size()] == '/');
}

}  // namespace

struct LocalWatchService::State {
  struct Watch {
    std::filesystem::path root;
    std::shared_ptr<LocalChanges> changes;
    std::map<int, std::filesystem::path> folders;  // kernel watch → the folder it stands for
  };

  UniqueFd inotify;
  UniqueFd stop;
  std::thread reader;
  mutable std::mutex mutex;
  // Starts at 1 because a LocalWatchHandle with id 0 counts as empty.
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, Watch> watches;
  // When the same folder is watched twice, the kernel returns the same descriptor, so this user
  // set decides when inotify_rm_watch may run.
  std::map<int, std::map<std::uint64_t, std::filesystem::path>> kernel;  // watch → users

  // Arms `top` and every folder below it for watch `id`, each before it is listed so that
  // an entry made meanwhile is listed or reported. Folders that vanish meanwhile are
  // skipped. An error text when the kernel refuses a watch for another reason.
  std::optional<std::string> arm_tree(std::uint64_t id, const std::filesystem::path& top) {
    // A depth-first stack; each folder is armed before its entries are listed.
    std::vector<std::filesystem::path> pending{top};
    while (!pending.empty()) {
      std::filesystem::path folder = std::move(pending.back());
      pending.pop_back();
      const int wd = ::inotify_add_watch(inotify.get(), folder.c_str(), kFolderMask);
      if (wd < 0) {
        const int error = errno;
        // Only folders below `top` may vanish quietly; if `top` itself fails, the whole arming
        // fails.
        if (folder != top && (error == ENOENT || error == ENOTDIR)) continue;
        return "inotify_add_watch " + folder.native() + ": " + os_error_text(error);
      }
      kernel[wd][id] = folder;
      watches[id].folders[wd] = folder;
      // A listing error stops the listing of this folder only; a status error yields a
      // non-directory type, so that entry is skipped, and symlink_status keeps links to folders
      // from being followed.
      std::error_code ignored;
      for (std::filesystem::directory_iterator it(folder, ignored), end; !ignored && it != end;
           it.increment(ignored)) {
        std::error_code status_error;
        if (it->symlink_status(status_error).type() == std::filesystem::file_type::directory)
          pending.push_back(it->path());
      }
    }
    return std::nullopt;
  }

  // Pass remove_from_kernel as false when the kernel has already dropped `wd` (IN_IGNORED).
  void forget_folder(std::uint64_t id, int wd, bool remove_from_kernel) {
    watches[id].folders.erase(wd);
    auto users = kernel.find(wd);
    if (users == kernel.end()) return;
    users->second.erase(id);
    if (!users->second.empty()) return;
    kernel.erase(users);
    if (remove_from_kernel) static_cast<void>(::inotify_rm_watch(inotify.get(), wd));
  }

  // A folder moved away: its watches (and those below it) no longer stand for their paths.
  void forget_tree(std::uint64_t id, const std::filesystem::path& top) {
    // The descriptors are collected first because forget_folder erases from the map being walked.
    std::vector<int> gone;
    for (const auto& [wd, folder] : watches[id].folders) {
      if (is_below(folder, top)) gone.push_back(wd);
    }
    for (const int wd : gone) forget_folder(id, wd, true);
  }

  void report(Watch& watch, LocalFsEvent event) { watch.changes->on_event(watch.root, event); }

  void report_all(const LocalFsEvent& event) {
    for (auto& [id, watch] : watches) report(watch, event);
  }

  void handle(const InotifyEvent& event) {
    // An overflow belongs to no single watch, so every watch gets it as a rescan.
    if (event.mask & IN_Q_OVERFLOW) {
      report_all(LocalFsEvent{LocalFsEvent::Kind::kChange, {}, true, false});
      return;
    }
    auto users = kernel.find(event.watch);
    // Events for descriptors that no watch holds any more are dropped.
    if (users == kernel.end()) return;
    // Copied: arming and forgetting below change the map being walked.
    const std::map<std::uint64_t, std::filesystem::path> targets = users->second;
    for (const auto& [id, folder] : targets) {
      auto found = watches.find(id);
      if (found == watches.end()) continue;
      Watch& watch = found->second;
      if (event.mask & IN_UNMOUNT) {
        report(watch, LocalFsEvent{LocalFsEvent::Kind::kChange, {}, false, true});
        continue;
      }
      // With folder "/r/a" and name "x", the path is "/r/a/x"; an event about the folder itself
      // carries no name.
      const std::filesystem::path path = event.name.empty() ? folder : folder / event.name;
      if (event.mask & IN_IGNORED) {
        // The kernel dropped the watch (its folder went); the root's own is a root event.
        forget_folder(id, event.watch, false);
        // Only the root's removal is reported, and only as that path, not as an error.
        if (folder == watch.root) report(watch, LocalFsEvent{LocalFsEvent::Kind::kChange, {path}});
        continue;
      }
      // IN_OPEN|IN_ISDIR becomes kAccess, while IN_OPEN|IN_MODIFY becomes kChange.
      const auto kind = (event.mask & kAccessMask) && !(event.mask & ~(kAccessMask | IN_ISDIR))
                            ? LocalFsEvent::Kind::kAccess
                            : LocalFsEvent::Kind::kChange;
      report(watch, LocalFsEvent{kind, {path}});
      if (!(event.mask & IN_ISDIR)) continue;
      // A folder moved out takes its own watches and all those below it along; they stop standing
      // for their old paths.
      if (event.mask & IN_MOVED_FROM) forget_tree(id, path);
      // A new or moved-in folder arrives unwatched, along with anything below it, so the whole
      // tree is armed; a failure marks the watch with the error flag.
      if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
        if (arm_tree(id, path))
          report(watch, LocalFsEvent{LocalFsEvent::Kind::kChange, {}, false, true});
      }
    }
  }
};

// The moved-from handle is left with id 0, so its destructor unwatches nothing.
LocalWatchHandle::LocalWatchHandle(LocalWatchHandle&& other) noexcept
    : service_(std::move(other.service_)), id_(std::exchange(other.id_, 0)) {}

LocalWatchHandle& LocalWatchHandle::operator=(LocalWatchHandle&& other) noexcept {
  if (this != &other) {
    reset();
    service_ = std::move(other.service_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void LocalWatchHandle::reset() {
  // The id is cleared first, so calling reset again does nothing.
  const std::uint64_t id = std::exchange(id_, 0);
  if (id == 0) return;
  if (auto service = service_.lock()) service->unwatch(id);
  service_.reset();
}

Expected<std::shared_ptr<LocalWatchService>, std::string> LocalWatchService::create() {
  auto state = std::make_unique<State>();
  state->inotify = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!state->inotify) return unexpected("inotify_init1: " + os_error_text(errno));
  state->stop = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!state->stop) return unexpected("eventfd: " + os_error_text(errno));
  // Built with new because the constructor is private; the shared_ptr ownership is what makes
  // weak_from_this work in watch().
  std::shared_ptr<LocalWatchService> service(new LocalWatchService(std::move(state)));
  // The raw pointer stays valid because the destructor joins this thread before state_ is
  // destroyed.
  service->state_->reader = std::thread([raw = service.get()] { raw->read_loop(); });
  return service;
}

LocalWatchService::LocalWatchService(std::unique_ptr<State> state) : state_(std::move(state)) {}

LocalWatchService::~LocalWatchService() {
  const std::uint64_t one = 1;
  // Writing to the eventfd makes it readable, and poll in read_loop sees this in fds[1].
  static_cast<void>(::write(state_->stop.get(), &one, sizeof one));
  if (state_->reader.joinable()) state_->reader.join();
}

Expected<LocalWatchHandle, std::string> LocalWatchService::watch(
    const std::filesystem::path& root, std::shared_ptr<LocalChanges> changes) {
  std::lock_guard lock(state_->mutex);
  const std::uint64_t id = state_->next_id++;
  state_->watches[id] = State::Watch{root, std::move(changes), {}};
  // The whole arming runs under the mutex, so the reader cannot dispatch to a half-built watch;
  // after a refusal, every descriptor armed so far is released.
  if (auto refused = state_->arm_tree(id, root)) {
    std::vector<int> armed;
    for (const auto& [wd, folder] : state_->watches[id].folders) armed.push_back(wd);
    for (const int wd : armed) state_->forget_folder(id, wd, true);
    state_->watches.erase(id);
    return unexpected(std::move(*refused));
  }
  return LocalWatchHandle(weak_from_this(), id);
}

void LocalWatchService::unwatch(std::uint64_t id) {
  std::lock_guard lock(state_->mutex);
  auto found = state_->watches.find(id);
  if (found == state_->watches.end()) return;
  std::vector<int> armed;
  for (const auto& [wd, folder] : found->second.folders) armed.push_back(wd);
  for (const int wd : armed) state_->forget_folder(id, wd, true);
  state_->watches.erase(id);
}

void LocalWatchService::dispatch(const std::vector<InotifyEvent>& events) {
  std::lock_guard lock(state_->mutex);
  for (const InotifyEvent& event : events) state_->handle(event);
}

std::size_t LocalWatchService::kernel_watch_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->kernel.size();
}

void LocalWatchService::read_loop() {
  std::vector<char> buffer(kReadSize);
  for (;;) {
    std::array<pollfd, 2> fds{
        {{state_->inotify.get(), POLLIN, 0}, {state_->stop.get(), POLLIN, 0}}};
    // With no timeout, poll waits for an event; it is retried on EINTR, and any other error ends
    // the loop.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A stop returns right away, without the error report below, which is only for a failed
    // instance.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(state_->inotify.get(), buffer.data(), buffer.size());
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // A read of zero bytes or an error other than EAGAIN or EINTR ends the loop.
    if (n <= 0) break;
    InotifyRead read = decode_inotify_events({buffer.data(), static_cast<std::size_t>(n)});
    dispatch(read.events);
    if (read.truncated) break;
  }
  // The instance failed: every watch's collection is void, and stays so (the reader is gone).
  std::lock_guard lock(state_->mutex);
  state_->report_all(LocalFsEvent{LocalFsEvent::Kind::kChange, {}, false, true});
}

std::shared_ptr<LocalWatchService> local_watch_service() {
  // When create fails, the service stays null and the next call tries again.
  static std::mutex mutex;
  static std::shared_ptr<LocalWatchService> service;
  std::lock_guard lock(mutex);
  if (!service) {
    if (auto made = LocalWatchService::create()) service = std::move(*made);
  }
  return service;
}

}  // namespace ombrel::sync
