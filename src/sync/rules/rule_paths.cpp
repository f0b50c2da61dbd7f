/*
 * Checks a sync rule's fields and compares rule paths. segments_of splits on '/' and keeps empty
 * segments, and each check reads them its own way. Local roots read past empty and "." segments.
 * Remote roots refuse "." and "..". normalize_sync_path turns backslashes into slashes and drops
 * empty and "." segments.
 */
#include "sync/rules/rule_paths.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/utf8.hpp"
#include "sync/exclusion_rules.hpp"

namespace ombrel::sync {
namespace {

constexpr std::size_t kMaxRuleIdBytes = 128;
constexpr std::uint64_t kMinIntervalSeconds = 2;
constexpr std::uint64_t kMaxIntervalSeconds = 3600;
constexpr std::array<std::string_view, 3> kModes{"both", "upload", "download"};
constexpr std::array<std::string_view, 3> kConflictPolicies{"manual", "local", "remote"};

// e.g. "/a//b/" gives "", "a", "", "b", "", and an empty path gives one empty segment.
std::vector<std::string_view> segments_of(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  // The <= lets a trailing slash produce a last empty segment.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

// Blank after trimming any Unicode white space (U+3000 and U+00A0 included).
bool is_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

template <std::size_t N>
bool one_of(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Absolute, with at least one real component below the root ("/", "//" and "/./" are the
// root), and no ".." anywhere: doubled slashes and "." are read past, as a path is.
bool local_root_valid(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  bool has_component = false;
  for (std::string_view segment : segments_of(path)) {
    if (segment == "..") return false;
    if (!segment.empty() && segment != ".") has_component = true;
  }
  return has_component;
}

// The server gets the text as it is, so "." and ".." are refused rather than interpreted.
bool remote_root_valid(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  // Only slashes, e.g. "//", is the root and is refused.
  if (path.find_first_not_of('/') == std::string_view::npos) return false;
  for (std::string_view segment : segments_of(path)) {
    if (segment == "." || segment == "..") return false;
  }
  return true;
}

}  // namespace

// e.g. "\a\.\b/" gives "a/b". Leading slashes go, so "/a" and "a" normalize alike, and ".." is
// kept as a segment.
std::string normalize_sync_path(std::string_view path) {
  std::string unified(path);
  std::replace(unified.begin(), unified.end(), '\\', '/');
  std::string out;
  for (std::string_view segment : segments_of(unified)) {
    if (segment.empty() || segment == ".") continue;
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

bool sync_roots_overlap(std::string_view a, std::string_view b) {
  const std::string na = normalize_sync_path(a);
  const std::string nb = normalize_sync_path(b);
  const auto inside = [](const std::string& inner, const std::string& outer) {
    // The slash check keeps "a/bc" from counting as inside "a/b", while "a/b/c" is inside it.
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
  };
  // Equal normalized roots also overlap, so "/x/" and "/x" do.
  return na == nb || inside(na, nb) || inside(nb, na);
}

bool rule_fields_valid(const Rule& rule) {
  // The id must be 1 to 128 bytes, and the interval 2 to 3600 seconds inclusive.
  return !rule.id.empty() && rule.id.size() <= kMaxRuleIdBytes && !is_blank(rule.name) &&
         !rule.host_id.empty() && local_root_valid(rule.local_path) &&
         remote_root_valid(rule.remote_path) && one_of(rule.mode, kModes) &&
         one_of(rule.conflict_policy, kConflictPolicies) &&
         rule.interval_seconds >= kMinIntervalSeconds &&
         rule.interval_seconds <= kMaxIntervalSeconds &&
         exclusion_lines_within_limits(rule.excludes);
}

bool rules_cover_same_paths(const Rule& a, const Rule& b) {
  // Paths compare after normalization, but excludes must be equal as stored.
  return a.host_id == b.host_id &&
         normalize_sync_path(a.local_path) == normalize_sync_path(b.local_path) &&
         normalize_sync_path(a.remote_path) == normalize_sync_path(b.remote_path) &&
         a.excludes == b.excludes;
}

}  // namespace ombrel::sync
