/*
 * Looks for reasons to stop a rule run before it deletes anything. Each side's list of changes is
 * checked on its own, remote side first, and the first reason found is returned as a message.
 */
#include "sync/rule_run/deletion_guard.hpp"

#include <algorithm>

#include "sync/deletion_halt.hpp"

namespace ombrel::sync {
namespace {

// The changes in `changes` are applied to the side opposite `source`. `remote_side` picks which
// half of each baseline entry counts as that side's known files.
std::optional<std::string> side_halt(const std::vector<Change>& changes, const Inventory& source,
                                     const BaselineMap& baseline, bool remote_side,
                                     const std::optional<std::uint64_t>& confirmed) {
  const bool deletes =
      std::ranges::any_of(changes, [](const Change& c) { return c.action == "delete"; });
  if (!deletes) return std::nullopt;
  DeletionCount count;
  count.files = static_cast<std::uint64_t>(std::ranges::count_if(
      changes, [](const Change& c) { return c.action == "delete" && !c.directory; }));
  // Counts every file the baseline records on the target side, not only the files under deletion.
  // For example, 3 file deletes against 4 known remote files give files 3 and known 4.
  count.known = static_cast<std::uint64_t>(std::ranges::count_if(baseline, [&](const auto& entry) {
    const std::optional<Identity>& known = remote_side ? entry.second.remote : entry.second.local;
    return known && known->kind == "file";
  }));
  if (deletion_confirmed(confirmed, count)) return std::nullopt;
  // An empty source is checked before the mass-deletion rule, so a wiped source halts even when it
  // would delete only one file.
  if (source.empty()) return emptied_root_halt(count, remote_side);
  if (is_mass_deletion(count)) return mass_deletion_halt(count, remote_side);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> rule_deletion_halt(const RuleDecision& decision, const Inventory& local,
                                              const Inventory& remote, const BaselineMap& baseline,
                                              const std::optional<std::uint64_t>& confirmed) {
  // Downloads are checked only when the uploads raise no halt.
  if (auto halt = side_halt(decision.uploads, local, baseline, true, confirmed)) return halt;
  return side_halt(decision.downloads, remote, baseline, false, confirmed);
}

}  // namespace ombrel::sync
