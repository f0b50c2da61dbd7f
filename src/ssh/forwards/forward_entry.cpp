/*
 * Gives forward kinds their names and folds bind hosts into one key form, so that different
 * spellings of the loopback or any-address end up as the same route key.
 */
#include "ssh/forwards/forward_entry.hpp"

#include "base/utf8.hpp"

namespace ombrel::ssh {

std::string_view forward_kind_name(ForwardKind kind) {
  switch (kind) {
    case ForwardKind::kLocal:
      return "local";
    case ForwardKind::kRemote:
      return "remote";
    case ForwardKind::kDynamic:
      return "dynamic";
  }
  // Reached only for a value outside the three enumerators.
  return "local";
}

std::string normalize_forward_host(std::string_view host) {
  std::string folded(trim_unicode_white_space(host));
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (folded == "0.0.0.0" || folded == "127.0.0.0" || folded == "127.0.0.1" ||
      folded == "localhost") {
    return "127.0.0.1";
  }
  if (folded == "::" || folded == "::1") return "::1";
  return folded;
}

}  // namespace ombrel::ssh
