/*
 * Wraps posix_spawn's file actions and attributes. The constructor resets SIGPIPE, SIGINT, SIGQUIT
 * and SIGTERM to their defaults and clears the signal mask. own_process_group adds the group flag,
 * and start appends the close-from action and then launches with posix_spawnp or posix_spawn.
 */
#include "base/spawn_setup.hpp"

#include <signal.h>

namespace ombrel {

SpawnSetup::SpawnSetup() {
  ::posix_spawn_file_actions_init(&actions_);
  ::posix_spawnattr_init(&attr_);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGTERM);
  sigset_t empty;
  sigemptyset(&empty);
  ::posix_spawnattr_setsigdefault(&attr_, &defaults);
  ::posix_spawnattr_setsigmask(&attr_, &empty);
  // flags_ keeps the running set because setflags replaces every flag; own_process_group ORs its
  // flag into it.
  flags_ = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  ::posix_spawnattr_setflags(&attr_, flags_);
}

SpawnSetup::~SpawnSetup() {
  ::posix_spawn_file_actions_destroy(&actions_);
  ::posix_spawnattr_destroy(&attr_);
}

void SpawnSetup::own_process_group() {
  ::posix_spawnattr_setpgroup(&attr_, 0);
  flags_ |= POSIX_SPAWN_SETPGROUP;
  ::posix_spawnattr_setflags(&attr_, flags_);
}

Expected<pid_t, int> SpawnSetup::start(const char* program, char* const argv[], char* const envp[],
                                       ProgramLookup lookup) {
  // Last, so that the descriptors the file actions duplicated from are closed as well.
  ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  pid_t pid = -1;
  const int error = lookup == ProgramLookup::kOnPath
                        ? ::posix_spawnp(&pid, program, &actions_, &attr_, argv, envp)
                        : ::posix_spawn(&pid, program, &actions_, &attr_, argv, envp);
  // posix_spawn reports a failure as its return value, not through errno.
  if (error != 0) return unexpected(error);
  return pid;
}

}  // namespace ombrel
