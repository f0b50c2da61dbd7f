#include "app/system_utils/blocking.hpp"

namespace ombrel::app {

std::string spawn_blocking_failure(std::string_view why) {
  std::string text = "sys.spawn_blocking_failed: ";
  text += why;
  return text;
}

}  // namespace ombrel::app
