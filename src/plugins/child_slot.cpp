#include "plugins/child_slot.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace ombrel::plugins {

std::optional<pid_t> ChildSlot::take() {
  std::lock_guard lock(mutex_);
  std::optional<pid_t> pid = pid_;
  pid_.reset();
  return pid;
}

ExitState poll_exit(pid_t pid) {
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return ExitState::kExited;
    if (got == 0) return ExitState::kRunning;
    if (errno == EINTR) continue;
    return ExitState::kUnknown;
  }
}

void kill_and_reap(pid_t pid) {
  if (poll_exit(pid) == ExitState::kExited) return;
  signal_and_reap(pid);
}

void signal_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, 0) >= 0 || errno != EINTR) return;
  }
}

void close_fd(int fd) {
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (fd >= 0) ::close(fd);
}

}  // namespace ombrel::plugins
