/*
 * Picks a locale for new terminals by comparing each preferred name, in order, against the
 * installed names after both are normalized. Separately, it finds which preferred names this
 * system has by trying to load each one.
 */
#include "terminal/terminal_locale.hpp"

#include <array>

#include <locale.h>

namespace ombrel::terminal {
namespace {

// The order is the preference: the first entry wins whenever it is installed.
constexpr std::array<std::string_view, 2> kPreferred = {"en_US.UTF-8", "C.UTF-8"};

// "en_US.UTF-8" and "en_US.utf8" name the same locale: glibc folds the codeset's case and
// drops its dashes.
std::string normalized(std::string_view name) {
  std::string out;
  const std::size_t dot = name.find('.');
  // The part before the dot is kept as is. For example, "en_US.UTF-8" normalizes to "en_US.utf8".
  out.append(name.substr(0, dot));
  // A name without a codeset stays unchanged, so "C" never matches "C.UTF-8".
  if (dot == std::string_view::npos) return out;
  out += '.';
  for (const char c : name.substr(dot + 1)) {
    if (c == '-') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

}  // namespace

std::string choose_terminal_locale(const std::vector<std::string>& installed) {
  // Preferences form the outer loop, so en_US.UTF-8 wins even when C.UTF-8 comes first in
  // `installed`.
  for (const std::string_view wanted : kPreferred) {
    for (const auto& name : installed) {
      if (normalized(name) == normalized(wanted)) return std::string(wanted);
    }
  }
  return std::string(kPreferred.back());
}

std::vector<std::string> installed_terminal_locales() {
  std::vector<std::string> found;
  for (const std::string_view candidate : kPreferred) {
    const std::string name(candidate);
    // newlocale gives null for a locale it cannot load. A loaded one is freed at once because it
    // is only being tested.
    if (locale_t loaded = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr)) {
      ::freelocale(loaded);
      found.push_back(name);
    }
  }
  return found;
}

}  // namespace ombrel::terminal
