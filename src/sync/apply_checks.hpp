#pragma once

// The checks an apply makes of a plan before it touches either side, and the order in which
// it then carries the selected rows out. Pure: the plan and the selection in, an error text
// or the rows out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "sync/plan_store.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kComparisonExpired = "comparison expired; compare again";
inline constexpr std::string_view kResolveTypeConflicts = "resolve type conflicts before syncing";
inline constexpr std::string_view kSelectionMismatch =
    "sync selection does not match the comparison";
inline constexpr std::string_view kDeletesNeedConfirmation =
    "mirror deletions require explicit confirmation";
inline constexpr std::string_view kMirrorFilesystemRoot =
    "mirror sync cannot target a filesystem root";

// Type conflicts, the selection against the plan's rows, and the confirmation of deletes, in
// that order.
Result<void> check_plan_selection(const SyncPlan& plan, const std::vector<std::string>& selected,
                                  bool allow_deletes);

// A mirror plan may not name "/" on the server or a local root without a parent, by their
// spelling; the apply then asks what they resolve to as well (resolved_roots.hpp).
Result<void> check_mirror_roots(const SyncPlan& plan);

// A comparison's mirror that would delete more than half of the target's files (and more
// than one) needs the user's second yes with the count: the first one confirms deletes in
// general, and a comparison of an emptied source asks it in the same words as one stale file.
// Rule plans are left alone: their run checked them against its baseline.
Result<void> check_mass_deletion(const SyncPlan& plan, const std::vector<std::string>& selected,
                                 const std::optional<std::uint64_t>& confirmed_deletes);

// The selected rows in plan order, sorted stably so that folders are made before what goes
// into them and emptied before they are deleted, with every delete after every copy.
std::vector<Change> ordered_selected_rows(const SyncPlan& plan,
                                          const std::vector<std::string>& selected);

bool is_upload(const SyncPlan& plan);

}  // namespace ombrel::sync
