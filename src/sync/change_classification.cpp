#include "sync/change_classification.hpp"

#include <algorithm>

#include "transfers/record_write.hpp"

namespace ombrel::sync {
namespace {

const Identity* find_entry(const Inventory& inventory, const std::string& path) {
  auto found = inventory.find(path);
  return found == inventory.end() ? nullptr : &found->second;
}

bool unfollowed(const Identity& entry) { return entry.kind == "symlink" || entry.kind == "other"; }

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

}  // namespace

Change classify_change(const std::string& path, const Inventory& source, const Inventory& target,
                       bool mirror) {
  const Identity* from = find_entry(source, path);
  const Identity* to = find_entry(target, path);
  const Identity& shown = from ? *from : *to;
  return Change{path, decide(from, to, mirror), shown.size, shown.kind == "dir"};
}

std::vector<Change> classify_changes(const Inventory& source, const Inventory& target,
                                     bool mirror) {
  std::vector<Change> changes;
  changes.reserve(std::max(source.size(), target.size()));
  auto s = source.begin();
  auto t = target.begin();
  while (s != source.end() || t != target.end()) {
    const std::string* path = nullptr;
    if (t == target.end() || (s != source.end() && s->first <= t->first)) {
      path = &s->first;
    } else {
      path = &t->first;
    }
    changes.push_back(classify_change(*path, source, target, mirror));
    const std::string current = *path;
    if (s != source.end() && s->first == current) ++s;
    if (t != target.end() && t->first == current) ++t;
  }
  return changes;
}

std::pair<bool, std::uint64_t> sync_action_sort_key(const Change& change) {
  const bool is_delete = change.action == "delete";
  const std::uint64_t depth =
      static_cast<std::uint64_t>(std::count(change.path.begin(), change.path.end(), '/')) + 1;
  return {is_delete, is_delete ? ~depth : depth};
}

Json change_to_json(const Change& change) {
  Json out = Json::object();
  out["path"] = change.path;
  out["action"] = change.action;
  out["size"] = change.size;
  out["directory"] = change.directory;
  return out;
}

Json changes_to_json(const std::vector<Change>& changes) {
  Json out = Json::array();
  for (const Change& change : changes) out.push_back(change_to_json(change));
  return out;
}

Json comparison_to_json(const std::string& plan_id, const std::vector<Change>& changes,
                        const std::vector<PathResult>& skipped) {
  Json out = Json::object();
  out["planId"] = plan_id;
  out["changes"] = changes_to_json(changes);
  out["skipped"] = transfers::path_results_to_json(skipped);
  return out;
}

}  // namespace ombrel::sync
