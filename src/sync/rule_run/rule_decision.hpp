#pragma once

// The two-way decision of a rule run: for every path either side or the baseline knows,
// which side changed since the two were last in step, which side wins under the rule's
// mode and conflict policy, and what that means for each side. Pure: inventories and the
// baseline in, the changes to apply and the results out.

#include <optional>
#include <string_view>
#include <vector>

#include "sync/change_classification.hpp"
#include "sync/inventory.hpp"
#include "sync/rule_run/run_baseline.hpp"
#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kRuleConflict =
    "conflict: both sides changed, target-only edit, type mismatch or deletion not authorized; "
    "neither copy overwritten";
inline constexpr std::string_view kRuleUnsupportedEntry =
    "symbolic link or unsupported file type; not followed";

// Both absent, or both present and either both folders or the same observation (kind, size,
// both times). Compares one side with what it was at the last sync.
bool identity_matches_baseline(const std::optional<Identity>& baseline,
                               const std::optional<Identity>& current);

// For a path without a baseline: do the two sides already hold the same thing? Folders
// match by kind; files by size and a known modification time equal in whole seconds.
bool identities_equal(const std::optional<Identity>& local, const std::optional<Identity>& remote);

struct RuleDecision {
  std::vector<Change> uploads;    // to the remote side
  std::vector<Change> downloads;  // to the local side
  std::vector<PathResult> results;
};

// Every path of `baseline` and both inventories, in byte order. Paths found unchanged are
// brought into `baseline` (or dropped from it when both sides are gone); the others keep
// their entry until the copy that settles them is verified.
RuleDecision decide_rule_paths(const Rule& rule, const Inventory& local, const Inventory& remote,
                               RunBaseline& baseline);

}  // namespace ombrel::sync
