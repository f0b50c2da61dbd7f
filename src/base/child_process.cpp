/*
 * Locates programs along PATH, runs one with its output captured, and turns the wait status into
 * words. run_child resolves the program with find_program and makes two pipes. It spawns through
 * SpawnSetup with standard input from /dev/null and polls both read ends until both reach end of
 * file or the time limit passes. It then reaps the child, and decode_status interprets the raw
 * status.
 */
#include "base/child_process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/pipe.hpp"
#include "base/spawn_setup.hpp"
#include "base/unique_fd.hpp"

extern char** environ;

namespace ombrel {
namespace {

std::string os_error_text(int error) { return std::generic_category().message(error); }

// Requires a regular file the caller may execute; an executable directory does not count.
bool is_executable_file(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Keeps at most `limit` bytes in `sink`; the excess is dropped without an error.
void append_bounded(std::string& sink, const char* data, std::size_t size, std::size_t limit) {
  if (sink.size() >= limit) return;
  sink.append(data, std::min(size, limit - sink.size()));
}

ChildExit decode_status(int status) {
  ChildExit exit;
  if (WIFSIGNALED(status)) {
    exit.signaled = true;
    exit.code = WTERMSIG(status);
    exit.core_dumped = WCOREDUMP(status);
  } else {
    exit.code = WEXITSTATUS(status);
  }
  return exit;
}

// Blocks until the child is reaped, retrying when a signal interrupts the wait.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

Result<std::filesystem::path> find_program(const std::string& program) {
  if (program.empty()) return unexpected(os_error_text(ENOENT));
  // A name containing a slash is returned without checking that it exists.
  if (program.find('/') != std::string::npos) return std::filesystem::path(program);
  const char* path_variable = std::getenv("PATH");
  const std::string_view search =
      path_variable != nullptr ? path_variable : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The `<=` lets the empty entry after a trailing colon be tried: "/bin:" tries /bin and then the
  // current directory.
  while (start <= search.size()) {
    std::size_t end = search.find(':', start);
    if (end == std::string_view::npos) end = search.size();
    // An empty entry means the current directory, as it does for a shell.
    const std::string_view dir = search.substr(start, end - start);
    const std::filesystem::path candidate =
        std::filesystem::path(dir.empty() ? "." : std::string(dir)) / program;
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return unexpected(os_error_text(ENOENT));
}

Result<ChildOutput> run_child(const std::string& program, const std::vector<std::string>& args,
                              const ChildOptions& options) {
  // A NUL would silently cut an argument short.
  for (const auto& arg : args) {
    if (arg.find('\0') != std::string::npos) return unexpected(os_error_text(EINVAL));
  }
  auto resolved = find_program(program);
  if (!resolved) return unexpected(resolved.error());
  auto out_pipe = make_pipe();
  if (!out_pipe) return unexpected(os_error_text(out_pipe.error()));
  auto err_pipe = make_pipe();
  if (!err_pipe) return unexpected(os_error_text(err_pipe.error()));

  SpawnSetup setup;
  ::posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(setup.actions(), out_pipe->write_end.get(), 1);
  ::posix_spawn_file_actions_adddup2(setup.actions(), err_pipe->write_end.get(), 2);

  // argv[0] is the name as given, not the resolved path; the copies keep the char pointers valid
  // and writable through the spawn.
  std::vector<char*> argv;
  std::string argv0 = program;
  argv.push_back(argv0.data());
  std::vector<std::string> owned_args = args;
  for (auto& arg : owned_args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  auto started = setup.start(resolved->c_str(), argv.data(), environ, ProgramLookup::kAsGiven);
  if (!started) return unexpected(os_error_text(started.error()));
  const pid_t pid = *started;
  // The parent's write ends must close, or the read ends would never see end of file after the
  // child exits.
  out_pipe->write_end.reset();
  err_pipe->write_end.reset();

  ChildOutput output;
  const auto deadline = options.time_limit ? std::chrono::steady_clock::now() + *options.time_limit
                                           : std::chrono::steady_clock::time_point::max();
  std::array<pollfd, 2> fds{pollfd{out_pipe->read_end.get(), POLLIN, 0},
                            pollfd{err_pipe->read_end.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&output.out, &output.err};
  char buffer[16384];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int wait_ms = -1;
    if (options.time_limit) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        output.timed_out = true;
        break;
      }
      // Poll waits at most the time left, rounded up to whole milliseconds and capped to fit an
      // int; without a limit it waits indefinitely (-1).
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
    }
    const int ready = ::poll(fds.data(), fds.size(), wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Any other poll failure stops the reading, and the child is still waited for below.
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // One read per ready stream per round; a hang-up with no data makes read return 0, and
      // setting the fd to -1 then makes poll ignore that stream.
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        append_bounded(*sinks[i], buffer, static_cast<std::size_t>(got), options.output_limit);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
      }
    }
  }
  // Only a child that ran out of time is killed; it is reaped either way.
  if (output.timed_out) ::kill(pid, SIGKILL);
  output.exit = decode_status(wait_for(pid));
  return output;
}

std::string exit_status_words(const ChildExit& exit) {
  if (!exit.signaled) return "exit status: " + std::to_string(exit.code);
  std::string words = "signal: " + std::to_string(exit.code);
  // sigabbrev_np gives the name without its SIG prefix, or null for an unknown number, which then
  // shows only the number; 15 gives "signal: 15 (SIGTERM)".
  if (const char* abbreviation = ::sigabbrev_np(exit.code); abbreviation != nullptr) {
    words += " (SIG" + std::string(abbreviation) + ")";
  }
  if (exit.core_dumped) words += " (core dumped)";
  return words;
}

}  // namespace ombrel
