/*
 * Rebuilds a policy directive by directive, trimming spaces, dropping empty segments and rejoining
 * them with "; ". The hashes go onto the first script-src directive only, or onto a script-src
 * added at the end when the policy has none.
 */
#include "desktop/content_policy.hpp"

namespace ombrel::desktop {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string_view directive_name(std::string_view directive) {
  return directive.substr(0, directive.find(' '));
}

}  // namespace

std::string complete_policy(std::string_view policy, const std::vector<std::string>& script_hashes) {
  std::string hashes;
  for (const std::string& hash : script_hashes) {
    hashes += ' ';
    hashes += hash;
  }
  std::string out;
  bool amended = false;
  std::size_t start = 0;
  // The <= lets the segment after the final ';' be read. For example, "a;;b " gives "a", then an
  // empty segment that is skipped, then "b", so the result is "a; b".
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view directive = trim(policy.substr(start, end - start));
    start = end + 1;
    if (directive.empty()) continue;
    if (!out.empty()) out += "; ";
    out += directive;
    if (!amended && directive_name(directive) == "script-src") {
      out += hashes;
      amended = true;
    }
  }
  if (!amended && !hashes.empty()) {
    if (!out.empty()) out += "; ";
    out += "script-src";
    out += hashes;
  }
  return out;
}

}  // namespace ombrel::desktop
