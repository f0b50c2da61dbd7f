#pragma once

// Opening a pseudo-terminal and starting a program on its terminal side, as a new session
// whose controlling terminal it is. Only async-signal-safe calls happen between fork and
// exec; everything the child needs is prepared before.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/app_error.hpp"

namespace ombrel::terminal {

struct OpenedPty {
  int master = -1;
  int slave = -1;
  std::string slave_path;  // "/dev/pts/N"
};

// A pseudo-terminal of rows x cols; the error is the system's text.
Result<OpenedPty> open_pty(std::uint16_t cols, std::uint16_t rows);

struct SpawnSpec {
  std::string program;
  std::vector<std::string> args;  // without the program
  std::optional<std::string> cwd;
  std::vector<std::string> env;  // "NAME=value"
};

// Starts the program on the terminal side; the error is the system's text (including an
// exec failure, reported back through a close-on-exec pipe).
Result<pid_t> spawn_on_pty(const SpawnSpec& spec, int slave);

// Every process that belongs to a terminal: the members of `leader`'s session, the
// descendants of `leader`, and any process holding `slave_path` open (a job that left the
// session with setsid and lost its parent still keeps the terminal's output open).
std::vector<pid_t> processes_of_terminal(pid_t leader, const std::string& slave_path);

}  // namespace ombrel::terminal
