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

}  // namespace ombrel
