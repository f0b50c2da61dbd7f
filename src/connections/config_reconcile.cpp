#include "connections/config_reconcile.hpp"

namespace ombrel::connections {
namespace {

// The tunnel rules at "/settings/pluginSettings/ombrel-tunnels/tunnels"; none (or not an
// array) counts as no rules.
Json tunnel_rules(const Json& document) {
  // Walks one level per name; a missing member or a non-object at any level gives the empty array.
  // For example {"settings": {"pluginSettings": 5}} has no rules. The array found is copied out.
  const Json* at = &document;
  for (const char* name : {"settings", "pluginSettings", "ombrel-tunnels", "tunnels"}) {
    if (!at->is_object()) return Json::array();
    auto member = at->find(name);
    if (member == at->end()) return Json::array();
    at = &*member;
  }
  return at->is_array() ? *at : Json::array();
}

bool rule_stands_for(const Json& rule, const std::string& rule_id, const std::string& key) {
  if (!rule.is_object()) return false;
  auto id = rule.find("id");
  if (id == rule.end() || !id->is_string() || id->get<std::string>() != rule_id) return false;
  // A rule stands for a key only when its id matches and its forward spec, written back out,
  // reproduces the key exactly; a rule whose spec was edited no longer stands for its old key.
  auto spec = read_forward_spec(rule);
  return spec && write_forward_spec(*spec) == key;
}

}  // namespace

std::vector<std::string> stale_rule_forward_keys(
    const std::map<std::string, std::string>& forward_rules, const Json& rules) {
  std::vector<std::string> stale;
  // forward_rules maps each forward key to the id of its rule. When rules is not an array, every
  // key is stale.
  for (const auto& [key, rule_id] : forward_rules) {
    bool kept = false;
    if (rules.is_array()) {
      for (const Json& rule : rules) {
        if (rule_stands_for(rule, rule_id, key)) {
          kept = true;
          break;
        }
      }
    }
    if (!kept) stale.push_back(key);
  }
  return stale;
}

void reconcile_removed_hosts(ConnectionManager& manager, const std::set<std::string>& listed_ids) {
  std::lock_guard lock(manager.registry_mutex());
  for (auto& [id, entry] : manager.registry_locked()) {
    // Quick hosts are left alone whatever the list holds.
    if (is_quick_host(id) || listed_ids.contains(id)) continue;
    std::lock_guard demand_lock(entry->demand_mutex);
    HostDemand& demand = entry->demand;
    demand.terminal_wanted = false;
    demand.file_wanted = false;
    demand.profile_removed = true;
    // Both wants are cleared and the entry is flagged removed before the generation is bumped, all
    // under the same demand lock.
    bump_connection_generation(manager, *entry, demand);
  }
}

void reconcile_tunnel_rules(ConnectionManager& manager, const Json& rules) {
  std::lock_guard lock(manager.registry_mutex());
  for (auto& [id, entry] : manager.registry_locked()) {
    std::lock_guard demand_lock(entry->demand_mutex);
    HostDemand& demand = entry->demand;
    const std::vector<std::string> stale = stale_rule_forward_keys(demand.forward_rules, rules);
    for (const std::string& key : stale) {
      // The three maps share the forward key and are pruned together, so no map keeps a key the
      // others lost.
      demand.wanted_forwards.erase(key);
      demand.forward_rules.erase(key);
      demand.forward_ids.erase(key);
    }
    // Only entries that lost at least one forward get a request bump.
    if (!stale.empty()) bump_request_locked(*entry, demand);
  }
}

void apply_host_profiles(ConnectionManager& manager, const std::vector<HostProfile>& profiles) {
  for (const HostProfile& profile : profiles) {
    auto entry = get_connection_entry(manager, profile.id);
    // A listed id without an entry gets a new one; the result of ensure_connection_entry is
    // discarded.
    if (!entry) {
      static_cast<void>(ensure_connection_entry(manager, profile));
      continue;
    }
    HostEntry& found = **entry;
    std::lock_guard demand_lock(found.demand_mutex);
    HostDemand& demand = found.demand;
    // A removed host is revived with the new profile instead of being compared with its old one.
    if (demand.profile_removed) {
      revive_host_locked(manager, found, demand, profile);
      continue;
    }
    // An unchanged profile leaves the entry untouched.
    if (demand.profile == profile) continue;
    demand.profile = profile;
    // An online host keeps its sessions; the new profile serves its next connect.
    if (snapshot_of_entry(found).terminal.status != "online")
      bump_connection_generation(manager, found, demand);
  }
}

void reconcile_connection_config(ConnectionManager& manager, const Json& document) {
  // The ids come from the same profile list that is applied last, so a listed host is never marked
  // removed by the first pass.
  const std::vector<HostProfile> profiles = hosts_from_config(document);
  std::set<std::string> ids;
  for (const HostProfile& profile : profiles) ids.insert(profile.id);
  reconcile_removed_hosts(manager, ids);
  reconcile_tunnel_rules(manager, tunnel_rules(document));
  apply_host_profiles(manager, profiles);
}

}  // namespace ombrel::connections
