#pragma once

// The attributes every program the core starts gets: default signal dispositions (the core
// ignores SIGPIPE, and an ignored signal would be inherited across exec) and an empty signal
// mask. Callers add their file actions and flags.

#include <spawn.h>

namespace ombrel {

class SpawnSetup {
 public:
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t* actions() { return &actions_; }
  posix_spawnattr_t* attr() { return &attr_; }

  // Starts the child as the leader of a new process group, so it can be killed with all
  // the processes it starts.
  void own_process_group();

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  short flags_ = 0;
};

}  // namespace ombrel
