#pragma once

// The hops of a connection: the target profile's jump hosts in order, then the target,
// checked and resolved before any network work.

#include <functional>
#include <string>
#include <vector>

#include "base/app_error.hpp"
#include "connections/host_auth.hpp"
#include "connections/host_profile.hpp"

namespace ombrel::connections {

inline constexpr std::size_t kMaxJumpHosts = 4;

struct HopResolvers {
  // A jump host's profile by id (find_host_profile, bound to the registry and config).
  std::function<Result<HostProfile>(const std::string& id)> find_profile;
  // A profile's credentials (resolve_host_auth, bound to the secret sources).
  std::function<Result<ResolvedHost>(const HostProfile& profile)> resolve_auth;
};

// Fails with "ssh.invalid_jump_chain:" and too_long, duplicate_in_chain, missing_host or
// nested_chain, or with a resolver's error unchanged, in the order the hops are met: a
// resolution error of an early jump host comes before a duplicate later in the chain.
Result<std::vector<ResolvedHost>> resolve_hop_list(const HostProfile& target,
                                                   const HopResolvers& resolvers);

}  // namespace ombrel::connections
