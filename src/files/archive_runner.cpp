/*
 * Spawns an archiver with posix_spawn, captures stdout and stderr through two pipes, and waits for
 * it to end while checking a stop token. The loop first polls and drains both pipes, waiting at
 * most kCancelPollMs each time, until both reach end of stream. It then checks waitpid without
 * blocking every kExitPollMs until the child exits. A stop request seen on any turn kills and
 * reaps the child and returns "cancelled". Both outputs are decoded to UTF-8 only after the exit.
 */
#include "files/archive_runner.hpp"

#include <array>
#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/lossy_utf8.hpp"
#include "base/os_error.hpp"
#include "base/pipe.hpp"
#include "base/spawn_setup.hpp"
#include "base/unique_fd.hpp"

// Passed to the spawn so the archiver inherits this process's environment.
extern char** environ;

namespace ombrel::files {
namespace {

constexpr int kCancelPollMs = 200;
// After both outputs closed, how often an archiver that still runs is looked at.
constexpr int kExitPollMs = 20;

std::string command_failed(const std::string& program, int error) {
  return "archive.command_failed: " + program + ": " + os_error_text(error);
}

// An exit by signal, including the SIGKILL sent on cancel, gives -1.
int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Retries on EINTR and returns 0 on success or the errno of the failure.
int wait_for(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Reads what is there; false at the end of the stream (or a read error, which ends it too).
bool drain(int fd, std::string& into) {
  char buffer[65536];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      into.append(buffer, static_cast<std::size_t>(got));
      // A short read means the pipe is empty for now, which saves a read that would only give
      // EAGAIN; a full buffer reads again.
      if (static_cast<std::size_t>(got) < sizeof buffer) return true;
      continue;
    }
    if (got < 0 && (errno == EINTR)) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // got == 0 is end of stream, and any other read error is treated the same way.
    return false;
  }
}

}  // namespace

Result<ArchiverOutput> run_archive_command(const std::string& program,
                                           const std::vector<std::string>& args,
                                           const std::optional<std::string>& working_dir,
                                           std::stop_token cancel) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return unexpected(command_failed(program, out_pipe.error()));
  auto err_pipe = make_pipe();
  if (!err_pipe) return unexpected(command_failed(program, err_pipe.error()));

  SpawnSetup setup;
  ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(setup.actions(), out_pipe->write_end.get(), STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(setup.actions(), err_pipe->write_end.get(), STDERR_FILENO);
  // addchdir_np is a glibc extension; the child changes folder before it runs the program.
  if (working_dir) ::posix_spawn_file_actions_addchdir_np(setup.actions(), working_dir->c_str());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  auto started = setup.start(program.c_str(), argv.data(), environ, ProgramLookup::kOnPath);
  if (!started) return unexpected(command_failed(program, started.error()));
  const pid_t pid = *started;
  // The parent's copies of the write ends must close, or the pipes never report end of stream and
  // the loop never leaves its poll phase.
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();
  for (const UniqueFd* end : {&out_pipe->read_end, &err_pipe->read_end}) {
    ::fcntl(end->get(), F_SETFL, ::fcntl(end->get(), F_GETFL) | O_NONBLOCK);
  }

  std::array<std::string, 2> captured;
  std::array<bool, 2> open = {true, true};
  const std::array<int, 2> fds = {out_pipe->read_end.get(), err_pipe->read_end.get()};
  int status = 0;
  bool exited = false;
  while (true) {
    // Checked on every turn, so a stop is noticed within about 200 ms while output is open and
    // within about 20 ms after.
    if (cancel.stop_requested()) {
      if (!exited) {
        ::kill(pid, SIGKILL);
        wait_for(pid, status);
      }
      return unexpected(std::string("cancelled"));
    }
    if (open[0] || open[1]) {
      // Rebuilt on each turn from the pipes still open; index_of maps a poll slot back to stdout
      // (0) or stderr (1).
      std::array<pollfd, 2> watched{};
      nfds_t count = 0;
      std::array<int, 2> index_of{};
      for (int i = 0; i < 2; ++i) {
        if (!open[i]) continue;
        watched[count] = pollfd{fds[i], POLLIN, 0};
        index_of[count++] = i;
      }
      const int ready = ::poll(watched.data(), count, kCancelPollMs);
      // A poll failure other than EINTR leaves the loop; the child is then waited for below, and
      // the output read so far is kept.
      if (ready < 0 && errno != EINTR) break;
      for (nfds_t k = 0; ready > 0 && k < count; ++k) {
        if (watched[k].revents == 0) continue;
        const int i = index_of[k];
        open[i] = drain(fds[i], captured[i]);
      }
      continue;
    }
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      exited = true;
      break;
    }
    if (done < 0 && errno != EINTR) return unexpected(command_failed(program, errno));
    ::poll(nullptr, 0, kExitPollMs);
  }
  // Reached only after a poll failure, when the child has not yet been reaped.
  if (!exited) {
    if (const int error = wait_for(pid, status); error != 0) {
      return unexpected(command_failed(program, error));
    }
  }
  return ArchiverOutput{decode_utf8_lossy(captured[0]), decode_utf8_lossy(captured[1]), program,
                        exit_code_of(status)};
}

// The probe cannot be cancelled, and its output is discarded; only a start followed by exit 0
// counts.
bool probe_archive_tool(const std::string& program, const std::string& probe_argument) {
  auto output = run_archive_command(program, {probe_argument}, std::nullopt, {});
  return output && output->exit_code == 0;
}

}  // namespace ombrel::files
