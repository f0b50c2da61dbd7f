/*
 * Validates an apply's plan and selection before anything changes, then orders the chosen rows.
 * The selected paths are used as a set, so a duplicate counts once. Selection checks compare that
 * set with the plan rows that still need work. The mass-deletion check counts the selected file
 * deletes against the target side's known files and leaves the threshold and the confirmation to
 * deletion_halt. Ordering copies the selected rows out and stable-sorts them by
 * sync_action_sort_key.
 */
#include "sync/apply_checks.hpp"

#include <algorithm>
#include <set>

#include "sync/deletion_halt.hpp"

namespace ombrel::sync {
namespace {

// Rows with these actions need no work, so selecting one of them makes the selection mismatch.
bool appliable(const Change& change) {
  return change.action != "unchanged" && change.action != "skipped" && change.action != "blocked";
}

std::string_view trim_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_upload(const SyncPlan& plan) {
  return plan.request.direction == transfers::TransferDirection::kUpload;
}

Result<void> check_plan_selection(const SyncPlan& plan, const std::vector<std::string>& selected,
                                  bool allow_deletes) {
  if (std::ranges::any_of(plan.changes, [](const Change& c) { return c.action == "blocked"; })) {
    return unexpected(std::string(kResolveTypeConflicts));
  }
  const std::set<std::string> wanted(selected.begin(), selected.end());
  const auto matched = std::ranges::count_if(
      plan.changes, [&](const Change& c) { return wanted.contains(c.path) && appliable(c); });
  // Each wanted path must match an appliable row. Selecting a and b, where b is unchanged, gives 1
  // match against 2 wanted and fails, as does a path absent from the plan.
  if (static_cast<std::size_t>(matched) != wanted.size()) {
    return unexpected(std::string(kSelectionMismatch));
  }
  if (!allow_deletes && std::ranges::any_of(plan.changes, [&](const Change& c) {
        return c.action == "delete" && wanted.contains(c.path);
      })) {
    return unexpected(std::string(kDeletesNeedConfirmation));
  }
  return {};
}

Result<void> check_mirror_roots(const SyncPlan& plan) {
  if (!plan.request.mirror) return {};
  // The local root without trailing "/" is empty for "/" (and for no root at all): no parent.
  if (trim_trailing_slashes(plan.request.remote_path).empty() ||
      trim_trailing_slashes(plan.request.local_path).empty()) {
    return unexpected(std::string(kMirrorFilesystemRoot));
  }
  return {};
}

Result<void> check_mass_deletion(const SyncPlan& plan, const std::vector<std::string>& selected,
                                 const std::optional<std::uint64_t>& confirmed_deletes) {
  if (!plan.verify_on_apply) return {};
  const std::set<std::string> wanted(selected.begin(), selected.end());
  DeletionCount count;
  // Only file deletes are counted, as the known count below holds only files, so both sides of the
  // ratio count the same kind of entry.
  count.files =
      static_cast<std::uint64_t>(std::ranges::count_if(plan.changes, [&](const Change& c) {
        return c.action == "delete" && !c.directory && wanted.contains(c.path);
      }));
  // The target is the side being changed: the remote inventory for an upload, the local one
  // otherwise.
  const Inventory& target = is_upload(plan) ? *plan.remote : *plan.local;
  count.known = static_cast<std::uint64_t>(
      std::ranges::count_if(target, [](const auto& entry) { return entry.second.kind == "file"; }));
  if (!is_mass_deletion(count) || deletion_confirmed(confirmed_deletes, count)) return {};
  return unexpected(mass_deletion_halt(count, is_upload(plan)));
}

std::vector<Change> ordered_selected_rows(const SyncPlan& plan,
                                          const std::vector<std::string>& selected) {
  const std::set<std::string> wanted(selected.begin(), selected.end());
  std::vector<Change> rows;
  std::ranges::copy_if(plan.changes, std::back_inserter(rows),
                       [&](const Change& c) { return wanted.contains(c.path); });
  std::ranges::stable_sort(rows, {}, sync_action_sort_key);
  return rows;
}

}  // namespace ombrel::sync
