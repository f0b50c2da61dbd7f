#pragma once

// Bringing the host entries in line with a newly stored settings document, in three passes:
// saved hosts that left the list are torn down and marked removed; forwards of tunnel rules
// that are gone (or changed) are dropped; the listed profiles are applied, reviving removed
// hosts and rebuilding hosts that are not online with their changed profile.

#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "connections/connection_manager.hpp"

namespace ombrel::connections {

void reconcile_removed_hosts(ConnectionManager& manager, const std::set<std::string>& listed_ids);
void reconcile_tunnel_rules(ConnectionManager& manager, const Json& rules);
void apply_host_profiles(ConnectionManager& manager, const std::vector<HostProfile>& profiles);

// The three passes on `document`, in order.
void reconcile_connection_config(ConnectionManager& manager, const Json& document);

// The keys of the rule map that no rule of `rules` still stands for.
std::vector<std::string> stale_rule_forward_keys(
    const std::map<std::string, std::string>& forward_rules, const Json& rules);

}  // namespace ombrel::connections
