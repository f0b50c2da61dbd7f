/*
 * Opens pseudo-terminals, starts programs on their terminal side and finds the processes attached
 * to one. open_pty returns both ends with the window size set. spawn_on_pty forks, makes the child
 * a session leader with the slave as its controlling terminal and stdio, and learns of any failure
 * before exec through a pipe. processes_of_terminal scans /proc for session members, holders of
 * the slave path and their descendants.
 */
#include "terminal/pty_process.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "base/file_read.hpp"
#include "base/inherited_descriptors.hpp"
#include "base/os_error.hpp"

namespace ombrel::terminal {
namespace {

// Runs in the forked child: sends errno over the report pipe, retrying on EINTR, then exits with
// 127 through _exit so no atexit handlers run.
[[noreturn]] void child_fail(int pipe_fd, int error) {
  while (::write(pipe_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

}  // namespace

Result<OpenedPty> open_pty(std::uint16_t cols, std::uint16_t rows) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return unexpected(strerror_text(errno));
  char name[128];
  int error = 0;
  // grantpt and unlockpt report through errno, ptsname_r through its return value, so both paths
  // end in the same error handling.
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    error = errno;
  } else {
    error = ::ptsname_r(master, name, sizeof name);  // returns the error number itself
  }
  if (error != 0) {
    ::close(master);
    return unexpected(strerror_text(error));
  }
  struct winsize size {};
  size.ws_col = cols;
  size.ws_row = rows;
  if (::ioctl(master, TIOCSWINSZ, &size) != 0) {
    error = errno;
    ::close(master);
    return unexpected(strerror_text(error));
  }
  // O_NOCTTY keeps the slave from becoming this process's controlling terminal; the child claims
  // it later with TIOCSCTTY.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    error = errno;
    ::close(master);
    return unexpected(strerror_text(error));
  }
  return OpenedPty{master, slave, name};
}

Result<pid_t> spawn_on_pty(const SpawnSpec& spec, int slave) {
  // argv and envp are built before fork so the child does not allocate. They point into spec's
  // strings, which stay valid in the child until exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : spec.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const char* cwd = spec.cwd ? spec.cwd->c_str() : nullptr;

  int report[2];
  // Both ends are close-on-exec, so a successful exec closes the write end and the parent reads
  // end-of-file. A failure writes the errno first.
  if (::pipe2(report, O_CLOEXEC) != 0) return unexpected(strerror_text(errno));

  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return unexpected(strerror_text(error));
  }
  if (pid == 0) {
    // The child: new session, the terminal as its controlling terminal and stdio.
    if (::setsid() < 0) child_fail(report[1], errno);
    // This needs the setsid above, because only a session leader without a controlling terminal
    // can claim one.
    if (::ioctl(slave, TIOCSCTTY, 0) != 0) child_fail(report[1], errno);
    for (int fd = 0; fd < 3; ++fd) {
      if (::dup2(slave, fd) < 0) child_fail(report[1], errno);
    }
    // Dispositions the core set (SIGPIPE ignored) and blocked masks would be inherited.
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (cwd != nullptr && ::chdir(cwd) != 0) child_fail(report[1], errno);
    // Other terminals' descriptors must not leak into this one, whoever opened them.
    close_descriptors_on_exec_from_3();
    ::execvpe(argv[0], argv.data(), envp.data());
    child_fail(report[1], errno);
  }

  ::close(report[1]);
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  // A full int means the child failed before exec: it is reaped and its errno becomes the error.
  // Anything else, end-of-file included, counts as success.
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return unexpected(strerror_text(child_error));
  }
  return pid;
}

namespace {

bool holds_open(const std::string& pid, const std::string& slave_path) {
  const std::string fd_dir = "/proc/" + pid + "/fd";
  DIR* fds = ::opendir(fd_dir.c_str());
  if (fds == nullptr) return false;
  bool found = false;
  char target[256];
  while (dirent* entry = ::readdir(fds)) {
    if (entry->d_name[0] == '.') continue;
    const std::string link = fd_dir + "/" + entry->d_name;
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    if (slave_path == std::string_view(target, static_cast<std::size_t>(length))) {
      found = true;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

}  // namespace

std::vector<pid_t> processes_of_terminal(pid_t leader, const std::string& slave_path) {
  struct Info {
    pid_t ppid;
    pid_t sid;
  };
  std::map<pid_t, Info> processes;
  std::set<pid_t> chosen{leader};
  const pid_t self = ::getpid();
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != '\0') continue;
      // Read with a close-on-exec descriptor: a terminal may be starting meanwhile.
      auto stat = read_whole_file("/proc/" + std::string(entry->d_name) + "/stat");
      if (!stat) continue;
      const std::string text = stat->substr(0, stat->find('\n'));
      // pid (comm) state ppid pgrp session ...; comm may hold blanks and parentheses.
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      char state;
      long ppid, pgrp, session;
      if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp,
                      &session) != 4) {
        continue;
      }
      processes[static_cast<pid_t>(pid)] = {static_cast<pid_t>(ppid), static_cast<pid_t>(session)};
      // This process is left out even if it holds the slave path open itself.
      if (pid != self && !slave_path.empty() && holds_open(entry->d_name, slave_path)) {
        chosen.insert(static_cast<pid_t>(pid));
      }
    }
    ::closedir(proc);
  }
  for (const auto& [pid, info] : processes) {
    // The leader called setsid, so its session id equals its pid.
    if (info.sid == leader) chosen.insert(pid);
  }
  // Descendants that left the session (setsid) are still found through their parents.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, info] : processes) {
      // Repeats until a pass adds nothing, since map order may reach a child before its parent is
      // chosen. Example: leader 100, child 90, grandchild 80 of 90: the first pass adds 90, the
      // second adds 80.
      if (!chosen.contains(pid) && chosen.contains(info.ppid)) {
        chosen.insert(pid);
        grew = true;
      }
    }
  }
  // Sorted ascending without duplicates; the leader is included even when /proc cannot be read.
  return {chosen.begin(), chosen.end()};
}

}  // namespace ombrel::terminal
