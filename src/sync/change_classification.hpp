#pragma once

// One-way decisions of a comparison: for each path of either inventory, what copying the
// source side onto the target side would do there, and the order in which apply carries
// the chosen rows out (folders made before their contents, contents deleted before their
// folder).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "sync/inventory.hpp"

namespace ombrel::sync {

struct Change {
  std::string path;
  std::string action;  // new, changed, unchanged, mkdir, delete, blocked, skipped
  std::uint64_t size = 0;
  bool directory = false;
  friend bool operator==(const Change&, const Change&) = default;
};

// At least one side must hold `path`. Modification times count in whole seconds only, so a
// local and a remote observation of the same file agree.
Change classify_change(const std::string& path, const Inventory& source, const Inventory& target,
                       bool mirror);

// One row per path of the union of both inventories, in byte-wise path order.
std::vector<Change> classify_changes(const Inventory& source, const Inventory& target, bool mirror);

// (is a delete, depth) for other actions and (is a delete, ~depth) for deletes: sorted
// stably, non-deletes go shallow first and deletes deep first, after all the others.
std::pair<bool, std::uint64_t> sync_action_sort_key(const Change& change);

// The reply of a comparison, {"planId", "changes", "skipped"}, written as text: it holds a
// row for every path of both trees.
JsonText comparison_text(const std::string& plan_id, const std::vector<Change>& changes,
                         const std::vector<PathResult>& skipped);

}  // namespace ombrel::sync
