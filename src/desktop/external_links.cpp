#include "desktop/external_links.hpp"

#include <array>

namespace ombrel::desktop {
namespace {

constexpr std::array<std::string_view, 4> kSchemes = {"http:", "https:", "mailto:", "tel:"};

bool starts_with_caseless(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool is_external_link(std::string_view uri) {
  for (const auto scheme : kSchemes) {
    if (!starts_with_caseless(uri, scheme)) continue;
    // A web address needs a host after "//"; a mail or phone address anything at all.
    const std::string_view rest = uri.substr(scheme.size());
    if (scheme == "http:" || scheme == "https:") return rest.starts_with("//") && rest.size() > 2;
    return !rest.empty();
  }
  return false;
}

}  // namespace ombrel::desktop
