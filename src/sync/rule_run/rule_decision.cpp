#include "sync/rule_run/rule_decision.hpp"

#include <string>

#include "sync/entry_identity.hpp"

namespace ombrel::sync {
namespace {

enum class Winner { kLocal, kRemote, kManual };

std::optional<Identity> optional_of(const Identity* entry) {
  return entry ? std::optional<Identity>(*entry) : std::nullopt;
}

bool is_dir(const Identity* entry) { return entry && entry->kind == "dir"; }

bool unsupported(const Identity* entry) {
  return entry && entry->kind != "file" && entry->kind != "dir";
}

bool matches_baseline(const std::optional<Identity>& baseline, const Identity* current) {
  if (!baseline || !current) return !baseline && !current;
  if (baseline->kind == "dir" && current->kind == "dir") return true;
  return identity_equal(*baseline, *current);
}

bool equal_sides(const Identity* local, const Identity* remote) {
  if (!local || !remote) return !local && !remote;
  if (local->kind != remote->kind) return false;
  if (local->kind == "dir") return true;
  if (local->kind != "file") return false;
  return local->size == remote->size && local->modified && remote->modified &&
         *local->modified == *remote->modified;
}

bool same_side(const std::optional<Identity>& stored, const Identity* now) {
  return stored ? now && *stored == *now : now == nullptr;
}

// Every path of the baseline and both inventories once, in byte order, by walking the three
// sorted maps side by side: no set of all paths is built and nothing is looked up. The
// current path's baseline entry can be settled (set to both sides as they are, or dropped
// when both are gone) before the walk moves on.
class PathWalk {
 public:
  struct Row {
    const std::string* path = nullptr;
    const Identity* local = nullptr;
    const Identity* remote = nullptr;
    const Baseline* baseline = nullptr;
  };

  PathWalk(const Inventory& local, const Inventory& remote, RunBaseline& baseline)
      : local_(local),
        remote_(remote),
        baseline_(baseline.paths),
        changed_(baseline.changed),
        l_(local.begin()),
        r_(remote.begin()),
        b_(baseline_.begin()) {}

  const Row* next() {
    step_past_current();
    // Most paths are in all three maps at once.
    if (l_ != local_.end() && r_ != remote_.end() && b_ != baseline_.end() &&
        l_->first == r_->first && l_->first == b_->first) {
      row_ = Row{&l_->first, &l_->second, &r_->second, &b_->second};
      return &row_;
    }
    const std::string* path = nullptr;
    const auto take_lowest = [&path](const std::string& key) {
      if (!path || key < *path) path = &key;
    };
    if (l_ != local_.end()) take_lowest(l_->first);
    if (r_ != remote_.end()) take_lowest(r_->first);
    if (b_ != baseline_.end()) take_lowest(b_->first);
    if (!path) return nullptr;
    row_ = Row{path, nullptr, nullptr, nullptr};
    if (l_ != local_.end() && l_->first == *path) row_.local = &l_->second;
    if (r_ != remote_.end() && r_->first == *path) row_.remote = &r_->second;
    if (b_ != baseline_.end() && b_->first == *path) row_.baseline = &b_->second;
    return &row_;
  }

  // The current path's entry becomes {local, remote}; it goes when both are absent.
  void settle_current() {
    if (row_.baseline) {
      if (!row_.local && !row_.remote) {
        b_ = baseline_.erase(b_);
        changed_ = true;
        row_.baseline = nullptr;
        row_.path = nullptr;
        return;
      }
      if (!same_side(b_->second.local, row_.local) || !same_side(b_->second.remote, row_.remote)) {
        b_->second = Baseline{optional_of(row_.local), optional_of(row_.remote)};
        changed_ = true;
      }
      return;
    }
    if (!row_.local && !row_.remote) return;
    // Inserted before the next baseline entry, which stays the walk's position.
    baseline_.emplace_hint(b_, *row_.path,
                           Baseline{optional_of(row_.local), optional_of(row_.remote)});
    changed_ = true;
  }

 private:
  void step_past_current() {
    if (row_.local) ++l_;
    if (row_.remote) ++r_;
    if (row_.baseline) ++b_;
    row_ = Row{};
  }

  const Inventory& local_;
  const Inventory& remote_;
  BaselineMap& baseline_;
  bool& changed_;
  Inventory::const_iterator l_;
  Inventory::const_iterator r_;
  BaselineMap::iterator b_;
  Row row_;
};

// A path on both sides, of one supported kind, exactly as its baseline recorded it: nothing
// to decide and nothing to settle. Most paths of a run are such.
bool settled(const PathWalk::Row* row) {
  const Identity* l = row->local;
  const Identity* r = row->remote;
  const Baseline* base = row->baseline;
  if (!l || !r || !base || !base->local || !base->remote) return false;
  if (l->kind != r->kind || (l->kind != "file" && l->kind != "dir")) return false;
  return *base->local == *l && *base->remote == *r;
}

Winner policy_winner(std::string_view policy) {
  if (policy == "local") return Winner::kLocal;
  if (policy == "remote") return Winner::kRemote;
  return Winner::kManual;
}

// A one-way rule never writes the side it only reads from: the other side wins only when
// the policy names the writable side, and is a conflict otherwise.
Winner restrict_to_mode(Winner winner, const Rule& rule) {
  if (rule.mode == "upload" && winner == Winner::kRemote) {
    return rule.conflict_policy == "local" ? Winner::kLocal : Winner::kManual;
  }
  if (rule.mode == "download" && winner == Winner::kLocal) {
    return rule.conflict_policy == "remote" ? Winner::kRemote : Winner::kManual;
  }
  return winner;
}

Change change_for(const std::string& path, std::string action, const Identity* l,
                  const Identity* r) {
  const Identity* source = l ? l : r;
  Change change{path, std::move(action), 0, false};
  if (source) {
    change.size = source->size;
    change.directory = source->kind == "dir";
  }
  return change;
}

PathResult conflict(const std::string& path) {
  return PathResult{path, std::nullopt, "failed", std::string(kRuleConflict)};
}

// `present` is the winning side's entry, `other` the losing side's.
std::optional<std::string> copy_action(const Identity* present, const Identity* other,
                                       bool may_delete) {
  if (present) {
    if (other) return "changed";
    return is_dir(present) ? "mkdir" : "changed";
  }
  if (may_delete) return "delete";
  return std::nullopt;
}

}  // namespace

bool identity_matches_baseline(const std::optional<Identity>& baseline,
                               const std::optional<Identity>& current) {
  return matches_baseline(baseline, current ? &*current : nullptr);
}

bool identities_equal(const std::optional<Identity>& local, const std::optional<Identity>& remote) {
  return equal_sides(local ? &*local : nullptr, remote ? &*remote : nullptr);
}

RuleDecision decide_rule_paths(const Rule& rule, const Inventory& local, const Inventory& remote,
                               RunBaseline& baseline) {
  RuleDecision decision;
  PathWalk walk(local, remote, baseline);
  while (const PathWalk::Row* row = walk.next()) {
    const std::string& path = *row->path;
    const Identity* l = row->local;
    const Identity* r = row->remote;
    if (settled(row)) continue;
    if (unsupported(l) || unsupported(r)) {
      decision.results.push_back(
          {path, std::nullopt, "skipped", std::string(kRuleUnsupportedEntry)});
      continue;
    }
    if (l && r && l->kind != r->kind) {
      decision.results.push_back(conflict(path));
      continue;
    }
    const Baseline* base = row->baseline;
    bool local_changed = false;
    bool remote_changed = false;
    if (base) {
      local_changed = !matches_baseline(base->local, l);
      remote_changed = !matches_baseline(base->remote, r);
    } else if (!equal_sides(l, r)) {
      local_changed = l != nullptr;
      remote_changed = r != nullptr;
    }
    if (!(l || r) || !(local_changed || remote_changed)) {
      walk.settle_current();
      continue;
    }

    Winner winner = local_changed && remote_changed ? policy_winner(rule.conflict_policy)
                    : local_changed                 ? Winner::kLocal
                                                    : Winner::kRemote;
    winner = restrict_to_mode(winner, rule);
    const bool may_delete = rule.propagate_deletes && base != nullptr;
    std::optional<std::string> action;
    if (winner == Winner::kLocal) action = copy_action(l, r, may_delete);
    if (winner == Winner::kRemote) action = copy_action(r, l, may_delete);
    if (!action) {
      decision.results.push_back(conflict(path));
      continue;
    }
    auto& list = winner == Winner::kLocal ? decision.uploads : decision.downloads;
    list.push_back(change_for(path, std::move(*action), l, r));
  }
  return decision;
}

}  // namespace ombrel::sync
