#pragma once

// The one way the core starts a program with posix_spawn. Every program gets default signal
// dispositions (the core ignores SIGPIPE, and an ignored signal would be inherited across
// exec), an empty signal mask, and no descriptor but the ones its caller's file actions hand
// over: Asio opens sockets without close-on-exec, and an editor that inherited a forward's
// listener would keep its port open long after the forward stopped. Callers add their file
// actions and flags, then start.

#include <spawn.h>
#include <sys/types.h>

#include "base/expected.hpp"

namespace ombrel {

enum class ProgramLookup {
  kAsGiven,  // the path is used as it is
  kOnPath,   // a name without "/" is looked up on PATH, as the system does
};

class SpawnSetup {
 public:
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }

  // Starts the child as the leader of a new process group, so it can be killed with all
  // the processes it starts.
  void own_process_group();

  // Starts the program once the file actions ran and every descriptor from 3 up is closed
  // in the child. Call it once per setup. Fails with the errno of the start.
  Expected<pid_t, int> start(const char* program, char* const argv[], char* const envp[],
                             ProgramLookup lookup);

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  short flags_ = 0;
};

}  // namespace ombrel
