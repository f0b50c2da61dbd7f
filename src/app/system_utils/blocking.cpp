/*
 * Formats the "<code>: <why>" failure texts that on_blocking_pool reports when the pool or a step
 * fails.
 */
#include "app/system_utils/blocking.hpp"

namespace ombrel::app {

std::string spawn_blocking_failure(std::string_view why) {
  return blocking_failure("sys.spawn_blocking_failed", why);
}

std::string blocking_failure(std::string_view code, std::string_view why) {
  std::string text(code);
  text += ": ";
  text += why;
  return text;
}

}  // namespace ombrel::app
