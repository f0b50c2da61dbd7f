#pragma once

// The checks an apply makes of a plan before it touches either side, and the order in which
// it then carries the selected rows out. Pure: the plan and the selection in, an error text
// or the rows out.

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

// A rule run decides deletions from its baseline alone, so a source root that is present but
// empty (an unmounted disk, a wiped folder) would have it delete every synchronised path on
// the other side. Such a run stops before any row while its selection holds a delete. Plans
// of comparisons are left alone: the user saw and confirmed every delete.
Result<void> check_emptied_source_root(const SyncPlan& plan,
                                       const std::vector<std::string>& selected);

// The selected rows in plan order, sorted stably so that folders are made before what goes
// into them and emptied before they are deleted, with every delete after every copy.
std::vector<Change> ordered_selected_rows(const SyncPlan& plan,
                                          const std::vector<std::string>& selected);

bool is_upload(const SyncPlan& plan);

}  // namespace ombrel::sync
