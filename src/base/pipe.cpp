/*
 * Wraps pipe2 with O_CLOEXEC so that neither end survives an exec, and hands back errno when the
 * call fails.
 */
#include "base/pipe.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace ombrel {

Expected<Pipe, int> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace ombrel
