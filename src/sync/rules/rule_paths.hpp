#pragma once

// How rule roots are compared and which rules are well formed on their own. Roots are
// compared by bytes after dropping empty and "." segments; links are not resolved, so two
// roots reached through different links never count as overlapping.

#include <string>
#include <string_view>

#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync {

// Backslashes as "/", empty and "." segments dropped, no leading or trailing "/":
// /home//me/./docs/ gives home/me/docs. ".." stays.
std::string normalize_sync_path(std::string_view path);

// Equal, or one inside the other, after normalisation: /data and /data2 do not overlap.
bool sync_roots_overlap(std::string_view a, std::string_view b);

// The checks of a rule by itself: id of 1 to 128 bytes, a name that is not blank, a host,
// absolute non-root roots (no ".." locally; no "." or ".." remotely), the mode and policy
// words, an interval of 2 to 3600 s and the exclusion limits.
bool rule_fields_valid(const Rule& rule);

// Same host and normalised roots and the same exclusion lines in order: a baseline made
// for one rule still describes the other.
bool rules_cover_same_paths(const Rule& a, const Rule& b);

}  // namespace ombrel::sync
