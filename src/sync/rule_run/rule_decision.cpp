#include "sync/rule_run/rule_decision.hpp"

#include <set>
#include <string>

#include "sync/entry_identity.hpp"

namespace ombrel::sync {
namespace {

enum class Winner { kLocal, kRemote, kManual };

std::optional<Identity> entry_of(const Inventory& inventory, const std::string& path) {
  const auto found = inventory.find(path);
  if (found == inventory.end()) return std::nullopt;
  return found->second;
}

bool is_dir(const std::optional<Identity>& entry) { return entry && entry->kind == "dir"; }

bool unsupported(const std::optional<Identity>& entry) {
  return entry && entry->kind != "file" && entry->kind != "dir";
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

Change change_for(const std::string& path, std::string action, const std::optional<Identity>& l,
                  const std::optional<Identity>& r) {
  const std::optional<Identity>& source = l ? l : r;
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
std::optional<std::string> copy_action(const std::optional<Identity>& present,
                                       const std::optional<Identity>& other, bool may_delete) {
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
  if (!baseline || !current) return !baseline && !current;
  if (baseline->kind == "dir" && current->kind == "dir") return true;
  return identity_equal(*baseline, *current);
}

bool identities_equal(const std::optional<Identity>& local, const std::optional<Identity>& remote) {
  if (!local || !remote) return !local && !remote;
  if (local->kind != remote->kind) return false;
  if (local->kind == "dir") return true;
  if (local->kind != "file") return false;
  return local->size == remote->size && local->modified && remote->modified &&
         *local->modified == *remote->modified;
}

RuleDecision decide_rule_paths(const Rule& rule, const Inventory& local, const Inventory& remote,
                               BaselineMap& baseline) {
  std::set<std::string> paths;
  for (const auto& entry : baseline) paths.insert(entry.first);
  for (const auto& entry : local) paths.insert(entry.first);
  for (const auto& entry : remote) paths.insert(entry.first);

  RuleDecision decision;
  for (const std::string& path : paths) {
    const std::optional<Identity> l = entry_of(local, path);
    const std::optional<Identity> r = entry_of(remote, path);
    const auto base = baseline.find(path);
    const bool has_base = base != baseline.end();

    if (unsupported(l) || unsupported(r)) {
      decision.results.push_back(
          {path, std::nullopt, "skipped", std::string(kRuleUnsupportedEntry)});
      continue;
    }
    if (l && r && l->kind != r->kind) {
      decision.results.push_back(conflict(path));
      continue;
    }
    bool local_changed = false;
    bool remote_changed = false;
    if (has_base) {
      local_changed = !identity_matches_baseline(base->second.local, l);
      remote_changed = !identity_matches_baseline(base->second.remote, r);
    } else if (!identities_equal(l, r)) {
      local_changed = l.has_value();
      remote_changed = r.has_value();
    }
    if (!(l || r) || !(local_changed || remote_changed)) {
      if (!l && !r) {
        baseline.erase(path);
      } else {
        baseline[path] = Baseline{l, r};
      }
      continue;
    }

    Winner winner = local_changed && remote_changed ? policy_winner(rule.conflict_policy)
                    : local_changed                 ? Winner::kLocal
                                                    : Winner::kRemote;
    winner = restrict_to_mode(winner, rule);
    const bool may_delete = rule.propagate_deletes && has_base;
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
