/*
 * Turns a bare extension into a "*."-prefixed glob and leaves any pattern holding *, ? or [
 * unchanged.
 */
#include "desktop/dialog_patterns.hpp"

namespace ombrel::desktop {

std::string dialog_glob_pattern(const std::string& pattern) {
  if (pattern.find_first_of("*?[") != std::string::npos) return pattern;
  return "*." + pattern;
}

}  // namespace ombrel::desktop
