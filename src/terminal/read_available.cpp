/*
 * Blocks once, then keeps reading without waiting while poll reports input and a whole step still
 * fits.
 */
#include "terminal/read_available.hpp"

#include <algorithm>

#include <poll.h>
#include <unistd.h>

namespace ombrel::terminal {

ssize_t read_available(int fd, char* buffer, std::size_t capacity, std::size_t step) {
  const ssize_t got = ::read(fd, buffer, std::min(step, capacity));
  if (got <= 0) return got;
  auto filled = static_cast<std::size_t>(got);
  // With capacity 65,536 and step 8,192, eight full reads leave no room and stop.
  while (capacity - filled >= step) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN)) break;
    const ssize_t more = ::read(fd, buffer + filled, step);
    if (more <= 0) break;
    filled += static_cast<std::size_t>(more);
  }
  return static_cast<ssize_t>(filled);
}

}  // namespace ombrel::terminal
