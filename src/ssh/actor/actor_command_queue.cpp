// The actor's wake-up eventfd.
#include <sys/eventfd.h>
#include <unistd.h>

#include "ssh/actor/actor_core.hpp"

namespace ombrel::ssh {

// A zero counter, non-blocking; without this descriptor the actor could never be woken, so failure
// aborts.
Wakeup::Wakeup() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) std::abort();
}

Wakeup::~Wakeup() { ::close(fd_); }

void Wakeup::signal() {
  const std::uint64_t one = 1;
  // Signals add up in one counter and drain() reads it back to zero, so many signals cost one
  // wake-up.
  static_cast<void>(::write(fd_, &one, sizeof one));
}

void Wakeup::drain() {
  std::uint64_t value = 0;
  static_cast<void>(::read(fd_, &value, sizeof value));
}

}  // namespace ombrel::ssh
