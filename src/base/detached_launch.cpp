/*
 * Starts a program detached by forking twice. The intermediate child resets signals, points the
 * standard streams at /dev/null, forks the grandchild and exits at once. The grandchild starts a
 * new session and execs the program. A close-on-exec pipe carries an errno from whichever process
 * fails back to launch_detached, which reaps the intermediate child and never waits for the
 * grandchild.
 */
#include "base/detached_launch.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/child_process.hpp"
#include "base/inherited_descriptors.hpp"

extern char** environ;

namespace ombrel {
namespace {

// Only async-signal-safe calls from here on: the parent has other threads.
[[noreturn]] void fail_in_child(int report_fd) {
  // errno is saved first because write may change it; exit status 127 is the one shells use for a
  // program that could not be run.
  const int error = errno;
  [[maybe_unused]] const ssize_t ignored = ::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void run_intermediate(int report_fd, const char* path, char* const* argv) {
  // The signal mask and ignored dispositions survive exec, so both are reset rather than passed on
  // from the parent.
  sigset_t empty;
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (const int signal_number : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) {
    ::sigaction(signal_number, &default_action, nullptr);
  }
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) fail_in_child(report_fd);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::dup2(null_fd, fd) < 0) fail_in_child(report_fd);
  }
  // The descriptor is kept only when it landed on 0 to 2, where it is now one of the standard
  // streams.
  if (null_fd > 2) ::close(null_fd);
  const pid_t grandchild = ::fork();
  if (grandchild < 0) fail_in_child(report_fd);
  // The intermediate exits at once, so the caller's waitpid returns and the grandchild is no
  // longer this process's child.
  if (grandchild > 0) ::_exit(0);
  // setsid succeeds because the grandchild is not a process group leader; the new session has no
  // controlling terminal.
  if (::setsid() < 0) fail_in_child(report_fd);
  close_descriptors_on_exec_from_3();
  ::execve(path, argv, environ);
  fail_in_child(report_fd);
}

}  // namespace

Result<void> launch_detached(const std::string& program, const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos)
      return unexpected(std::generic_category().message(EINVAL));
  }
  auto resolved = find_program(program);
  if (!resolved) return unexpected(resolved.error());
  const std::string path = resolved->string();
  std::vector<std::string> owned{program};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The report pipe closes on a successful exec; a failing one writes its errno first.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return unexpected(std::generic_category().message(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return unexpected(std::generic_category().message(error));
  }
  if (child == 0) {
    ::close(report[0]);
    run_intermediate(report[1], path.c_str(), argv.data());
  }
  ::close(report[1]);
  int error = 0;
  ssize_t got = 0;
  do {
    // The read returns end of file only when every copy of the write end is gone, which happens
    // after the intermediate's exit and the grandchild's exec; a failing step returns its errno
    // sooner.
    got = ::read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A full errno means some step failed, while end of file with nothing read means the exec
  // succeeded.
  if (got == static_cast<ssize_t>(sizeof error)) {
    return unexpected(std::generic_category().message(error));
  }
  return {};
}

}  // namespace ombrel
