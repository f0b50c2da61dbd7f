/*
 * Turns a source and a target inventory into one action per path. The same rule table in decide
 * serves both a single looked-up path and a merged walk over both maps. The results are sorted for
 * apply by sync_action_sort_key and written, with the skipped paths, as the comparison's JSON
 * text.
 */
#include "sync/change_classification.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "transfers/record_write.hpp"

namespace ombrel::sync {
namespace {

// Returns a pointer into the map, valid only while the inventory lives; null when the path is
// absent.
const Identity* find_entry(const Inventory& inventory, const std::string& path) {
  auto found = inventory.find(path);
  return found == inventory.end() ? nullptr : &found->second;
}

bool unfollowed(const Identity& entry) { return entry.kind == "symlink" || entry.kind == "other"; }

// The order of the tests matters. A kind mismatch wins over everything, then an unfollowed source,
// then a source-only path. From the fourth test on, target is non-null: source-only paths have
// returned, and at least one side must hold the path. Files with equal sizes count as changed
// unless both times are present and equal; for example, sizes 10 and 10 with times 5 and absent
// give "changed".
std::string decide(const Identity* source, const Identity* target, bool mirror) {
  if (source && target && source->kind != target->kind) return "blocked";
  if (source && unfollowed(*source)) return "skipped";
  if (source && !target) return source->kind == "dir" ? "mkdir" : "new";
  if (unfollowed(*target)) return "skipped";
  if (!source) return mirror ? "delete" : "skipped";
  if (source->kind == "dir") return "unchanged";
  const bool same_time =
      source->modified && target->modified && *source->modified == *target->modified;
  return source->size == target->size && same_time ? "unchanged" : "changed";
}

Change classify_entries(const std::string& path, const Identity* from, const Identity* to,
                        bool mirror) {
  // Size and kind come from the source when it holds the path, so a delete row reports the
  // target's size.
  const Identity& shown = from ? *from : *to;
  return Change{path, decide(from, to, mirror), shown.size, shown.kind == "dir"};
}

// {"path", "action", "size", "directory"}, as the library would write the object.
void append_change(std::string& out, const Change& change) {
  out += "{\"path\":";
  append_json_text(out, change.path);
  out += ",\"action\":";
  append_json_text(out, change.action);
  out += ",\"size\":";
  // 24 bytes hold the 20 digits of the largest 64-bit value; to_chars gives the end of the digits
  // written.
  char digits[24];
  out.append(digits, std::to_chars(std::begin(digits), std::end(digits), change.size).ptr);
  out += ",\"directory\":";
  out += change.directory ? "true}" : "false}";
}

}  // namespace

Change classify_change(const std::string& path, const Inventory& source, const Inventory& target,
                       bool mirror) {
  return classify_entries(path, find_entry(source, path), find_entry(target, path), mirror);
}

std::vector<Change> classify_changes(const Inventory& source, const Inventory& target,
                                     bool mirror) {
  std::vector<Change> changes;
  // The union has at least as many paths as the larger map.
  changes.reserve(std::max(source.size(), target.size()));
  // Both maps side by side in their common order: each path is met once, with its entry on
  // either side at hand, instead of being looked up in both.
  auto s = source.begin();
  auto t = target.begin();
  while (s != source.end() || t != target.end()) {
    // On equal keys both flags are true, so a path held by both sides yields one row and both
    // iterators advance.
    const bool from_source = t == target.end() || (s != source.end() && s->first <= t->first);
    const bool from_target = s == source.end() || (t != target.end() && t->first <= s->first);
    const std::string& path = from_source ? s->first : t->first;
    const Identity* from = from_source ? &s->second : nullptr;
    const Identity* to = from_target ? &t->second : nullptr;
    changes.push_back(classify_entries(path, from, to, mirror));
    if (from_source) ++s;
    if (from_target) ++t;
  }
  return changes;
}

std::pair<bool, std::uint64_t> sync_action_sort_key(const Change& change) {
  const bool is_delete = change.action == "delete";
  // Depth is the slash count plus one: "a/b/c" gives 3.
  const std::uint64_t depth =
      static_cast<std::uint64_t>(std::count(change.path.begin(), change.path.end(), '/')) + 1;
  // The complement reverses the order among deletes: ~3 is smaller than ~2, so depth 3 sorts
  // before depth 2. The true first member puts every delete after all other rows.
  return {is_delete, is_delete ? ~depth : depth};
}

JsonText comparison_text(const std::string& plan_id, const std::vector<Change>& changes,
                         const std::vector<PathResult>& skipped) {
  std::string out;
  out.reserve(changes.size() * 64 + 256);
  out += "{\"planId\":";
  append_json_text(out, plan_id);
  out += ",\"changes\":[";
  for (const Change& change : changes) {
    // A comma goes before every row except the first, found by its address.
    if (&change != changes.data()) out += ',';
    append_change(out, change);
  }
  out += "],\"skipped\":";
  out += dump_json_lossy(transfers::path_results_to_json(skipped));
  out += '}';
  return JsonText{std::move(out)};
}

}  // namespace ombrel::sync
