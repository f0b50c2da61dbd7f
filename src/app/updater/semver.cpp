/*
 * Parses, prints and orders semantic versions. parse_semver splits off build metadata at the first
 * '+', then the pre-release at the first '-' of what remains, then reads the three numbers.
 * compare_semver orders versions by their numbers, then by pre-release, then by build identifiers,
 * so two versions that differ only in build metadata still get an order. Every comparison returns
 * -1, 0 or 1.
 */
#include "app/updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace ombrel::app {
namespace {

// Empty text is not digits, so an empty number part is refused as invalid.
bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// "<what><problem>", appended in place: GCC 12 at -O2 warns on `std::string(view) + "..."`
// (a false array-bounds report on the moved temporary) and the build treats warnings as errors.
std::string naming(std::string_view what, std::string_view problem) {
  std::string text(what);
  text += problem;
  return text;
}

// Only plain digits are accepted: no sign and no leading zero, though "0" itself passes. A value
// past the unsigned long long range, such as "18446744073709551616", fails as too large.
Result<unsigned long long> parse_number(std::string_view text, std::string_view what) {
  if (!is_digits(text)) return unexpected("invalid " + naming(what, " in version"));
  if (text.size() > 1 && text[0] == '0') return unexpected(naming(what, " has a leading zero"));
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    return unexpected(naming(what, " is too large"));
  return value;
}

// Pre-release identifiers may not be numbers with leading zeros; build identifiers may.
Result<std::vector<std::string>> parse_identifiers(std::string_view text, bool pre_release) {
  // Every dot-separated part must be non-empty, so "1.0.0-" and "1.0.0-alpha..1" are both refused.
  std::vector<std::string> identifiers;
  std::size_t at = 0;
  while (true) {
    // Clamping npos to the size makes the last part run to the end of the text.
    const std::size_t dot = std::min(text.find('.', at), text.size());
    const std::string_view part = text.substr(at, dot - at);
    const std::string_view what = pre_release ? "pre-release" : "build metadata";
    if (part.empty()) return unexpected("empty " + std::string(what) + " identifier");
    if (!std::all_of(part.begin(), part.end(), is_identifier_char))
      return unexpected("invalid character in " + std::string(what));
    if (pre_release && is_digits(part) && part.size() > 1 && part[0] == '0')
      return unexpected(std::string("pre-release identifier has a leading zero"));
    identifiers.emplace_back(part);
    if (dot == text.size()) return identifiers;
    at = dot + 1;
  }
}

std::string join(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += '.';
    text += part;
  }
  return text;
}

// Without leading zeros, a longer text is a larger number, so "10" beats "9" on length alone.
// "007" and "7" both strip to "7", and the shorter "7" ranks lower; "000" and "0" both strip to
// empty, and "0" ranks lower.
int compare_numbers_as_text(std::string_view a, std::string_view b) {
  // Leading zeros are possible in build metadata: strip them for the value, then the
  // shorter text ranks lower among equal values.
  const auto strip = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  const std::string_view va = strip(a);
  const std::string_view vb = strip(b);
  if (va.size() != vb.size()) return va.size() < vb.size() ? -1 : 1;
  if (const int c = va.compare(vb); c != 0) return c < 0 ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_identifier_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const bool a_numeric = is_digits(a[i]);
    const bool b_numeric = is_digits(b[i]);
    // A numeric identifier ranks below any alphanumeric one.
    if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
    // Alphanumeric identifiers compare byte by byte, so uppercase sorts before lowercase: "Beta"
    // is below "alpha".
    const int c = a_numeric ? compare_numbers_as_text(a[i], b[i]) : a[i].compare(b[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  // When all shared identifiers are equal, the longer list ranks higher: "alpha" is below
  // "alpha.1".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

int compare_values(unsigned long long a, unsigned long long b) { return a < b ? -1 : (a > b); }

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The build part is split off first because it may contain '-', as in "1.0.0+build-5"; the
  // pre-release may contain '-' too, and "1.0.0-rc-1" keeps "rc-1" whole.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = parse_identifiers(text.substr(plus + 1), false);
    if (!build) return unexpected(std::move(build.error()));
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = parse_identifiers(text.substr(dash + 1), true);
    if (!pre) return unexpected(std::move(pre.error()));
    version.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  const std::size_t first_dot = text.find('.');
  const std::size_t second_dot =
      first_dot == std::string_view::npos ? first_dot : text.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos)
    return unexpected(std::string("version needs major.minor.patch"));
  auto major = parse_number(text.substr(0, first_dot), "major version");
  if (!major) return unexpected(std::move(major.error()));
  auto minor =
      parse_number(text.substr(first_dot + 1, second_dot - first_dot - 1), "minor version");
  if (!minor) return unexpected(std::move(minor.error()));
  auto patch = parse_number(text.substr(second_dot + 1), "patch version");
  if (!patch) return unexpected(std::move(patch.error()));
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

Result<SemVer> parse_release_version(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  return parse_semver(text);
}

// The identifiers are printed as they were stored, so leading zeros in build metadata survive a
// parse and print.
std::string format_semver(const SemVer& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + join(version.pre_release);
  if (!version.build.empty()) text += "+" + join(version.build);
  return text;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (const int c = compare_values(a.major, b.major)) return c;
  if (const int c = compare_values(a.minor, b.minor)) return c;
  if (const int c = compare_values(a.patch, b.patch)) return c;
  // A release ranks above its pre-releases.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  // Pre-release lists are compared only after both sides are known to have one, or both to have
  // none.
  if (const int c = compare_identifier_lists(a.pre_release, b.pre_release)) return c;
  // An absent build part ranks lowest; the empty list already does so below.
  return compare_identifier_lists(a.build, b.build);
}

}  // namespace ombrel::app
