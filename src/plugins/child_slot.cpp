/*
 * Wraps a child's pid and pidfd and routes every wait and signal through the pidfd when one
 * opened, falling back to the bare pid otherwise. peek_exit asks with WNOWAIT so the child stays
 * reapable, reap consumes it, and kill_and_reap chains the two around a group kill. ChildSlot
 * guards its single OwnedChild with a mutex so that only the first take() gets it, while
 * exit_watch hands out a duplicated pidfd that others can poll without owning the child.
 */
#include "plugins/child_slot.hpp"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrel::plugins {
namespace {

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int send_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Retries only on EINTR and otherwise returns waitid's own result. info is zeroed first, so a
// WNOHANG call that finds nothing leaves si_pid at 0.
int wait_child(const OwnedChild& child, siginfo_t& info, int options) {
  info = {};
  for (;;) {
    const int got = child.pidfd
                        ? ::waitid(P_PIDFD, static_cast<id_t>(child.pidfd.get()), &info, options)
                        : ::waitid(P_PID, static_cast<id_t>(child.pid), &info, options);
    if (got == 0 || errno != EINTR) return got;
  }
}

}  // namespace

OwnedChild own_child(pid_t pid) {
  OwnedChild child;
  child.pid = pid;
  child.pidfd.reset(open_pidfd(pid));
  // Close-on-exec keeps programs started later from inheriting the pidfd.
  if (child.pidfd) ::fcntl(child.pidfd.get(), F_SETFD, FD_CLOEXEC);
  return child;
}

ExitState peek_exit(const OwnedChild& child) {
  siginfo_t info{};
  if (wait_child(child, info, WEXITED | WNOHANG | WNOWAIT) != 0) return ExitState::kUnknown;
  // Under WNOHANG, si_pid stays 0 while the child runs. A nonzero pid means it exited and, thanks
  // to WNOWAIT, is still unreaped.
  return info.si_pid == 0 ? ExitState::kRunning : ExitState::kExited;
}

std::optional<siginfo_t> reap(const OwnedChild& child) {
  siginfo_t info{};
  if (wait_child(child, info, WEXITED) != 0) return std::nullopt;
  return info;
}

void kill_group(const OwnedChild& child) {
  // The group id is the child's pid while the child, alive or unreaped, still holds it.
  ::kill(-child.pid, SIGKILL);
  if (child.pidfd) {
    send_signal(child.pidfd.get(), SIGKILL);
  } else {
    ::kill(child.pid, SIGKILL);
  }
}

void kill_and_reap(const OwnedChild& child) {
  // An exited but unreaped child is not signalled; either way the wait that follows reaps it.
  if (peek_exit(child) != ExitState::kExited) kill_group(child);
  reap(child);
}

std::optional<OwnedChild> ChildSlot::take() {
  std::lock_guard lock(mutex_);
  // A moved-from optional stays engaged, so reset() is what leaves the slot empty for the next
  // caller.
  std::optional<OwnedChild> child = std::move(child_);
  child_.reset();
  return child;
}

UniqueFd exit_watch_of(const OwnedChild& child) {
  if (!child.pidfd) return UniqueFd();
  // F_DUPFD_CLOEXEC gives a separate descriptor, so the watch stays valid after take() and is
  // closed by its own holder.
  return UniqueFd(::fcntl(child.pidfd.get(), F_DUPFD_CLOEXEC, 0));
}

UniqueFd ChildSlot::exit_watch() {
  std::lock_guard lock(mutex_);
  return child_ ? exit_watch_of(*child_) : UniqueFd();
}

bool wait_for_exit(const UniqueFd& watch, int limit_ms) {
  pollfd entry{watch.get(), POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, limit_ms);
    if (ready > 0) return true;
    // A timeout (0) and any error other than EINTR both report false.
    if (ready == 0 || errno != EINTR) return false;
  }
}

void close_fd(int fd) {
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (fd >= 0) ::close(fd);
}

}  // namespace ombrel::plugins
