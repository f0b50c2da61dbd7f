#pragma once

// Starting a long-running program with its three standard streams piped to the core, in a
// process group of its own. The caller owns the pipes and must reap the child.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/expected.hpp"
#include "base/unique_fd.hpp"

namespace ombrel {

struct PipedChildRequest {
  // A name without "/" is looked up on PATH, as the system does.
  std::string program;
  std::vector<std::string> args;
  // The application's working directory when absent.
  std::optional<std::string> cwd;
  // Set on top of the application's environment.
  std::map<std::string, std::string> env;
};

struct PipedChild {
  pid_t pid = -1;
  UniqueFd stdin_fd;
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
};

// Fails with the errno of the pipe or of the start.
Expected<PipedChild, int> spawn_piped_child(const PipedChildRequest& request);

}  // namespace ombrel
