#include "connections/ssh_host_pattern.hpp"

namespace ombrel::connections {

bool matches_host_pattern(std::string_view host, std::string_view pattern) {
  // Greedy with one back-tracking point: the last "*" seen takes one more character
  // whenever the rest fails, which keeps the work bounded by length times length.
  std::size_t h = 0;
  std::size_t p = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_host = 0;
  while (h < host.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_host = h;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == host[h])) {
      ++p;
      ++h;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      h = ++star_host;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool host_line_applies(std::string_view host, const std::vector<std::string>& patterns) {
  bool matched = false;
  for (std::string_view pattern : patterns) {
    const bool negated = pattern.starts_with('!');
    if (negated) pattern.remove_prefix(1);
    if (!matches_host_pattern(host, pattern)) continue;
    if (negated) return false;
    matched = true;
  }
  return matched;
}

bool is_host_pattern(std::string_view name) {
  return name.starts_with('!') || name.find_first_of("*?") != std::string_view::npos;
}

}  // namespace ombrel::connections
