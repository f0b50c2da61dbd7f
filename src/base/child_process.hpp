#pragma once

// Running a local program to completion and collecting what it printed: standard input is
// the null device, standard output and standard error are captured. Blocking; call it from
// the blocking pool.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/app_error.hpp"

namespace ombrel {

struct ChildOptions {
  // When set, the child is killed (SIGKILL) once this much time has passed.
  std::optional<std::chrono::milliseconds> time_limit;
  // Bytes kept per stream; the rest is read and dropped so the child never blocks on a
  // full pipe.
  std::size_t output_limit = 16 * 1024 * 1024;
};

struct ChildExit {
  bool signaled = false;  // false: `code` is the exit code; true: the signal number
  int code = 0;
  bool core_dumped = false;

  bool success() const { return !signaled && code == 0; }
};

struct ChildOutput {
  ChildExit exit;
  std::string out;
  std::string err;
  bool timed_out = false;  // the time limit passed and the child was killed
};

// Finds `program` the way a shell does: a name with a slash is taken as it is, any other is
// looked up in PATH (default "/usr/local/bin:/usr/bin:/bin"). The failure text is the
// operating system's description ("No such file or directory").
Result<std::filesystem::path> find_program(const std::string& program);

// Starts `program` (found by find_program) with `args` and waits for it to exit and close
// both outputs. Fails with the operating system's description when it cannot be started.
Result<ChildOutput> run_child(const std::string& program, const std::vector<std::string>& args,
                              const ChildOptions& options = {});

// "exit status: 1", or "signal: 15 (SIGTERM)", with " (core dumped)" when one was written.
std::string exit_status_words(const ChildExit& exit);

}  // namespace ombrel
