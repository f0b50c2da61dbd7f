/*
 * Turns a target profile's jump chain into an ordered list of resolved hops, ending with the
 * target. It checks the chain's length, repeats, existence and nesting while resolving each hop
 * through the lookup functions the caller supplies.
 */
#include "connections/jump_chain.hpp"

#include <set>

namespace ombrel::connections {
namespace {

// Builds the error text as "<code text>:<detail>", e.g. the jump-chain code's text, a colon, then
// "too_long".
std::string invalid_chain(std::string_view detail) {
  std::string text(error_code_text(ErrorCode::kSshInvalidJumpChain));
  text += ':';
  text += detail;
  return text;
}

}  // namespace

Result<std::vector<ResolvedHost>> resolve_hop_list(const HostProfile& target,
                                                   const HopResolvers& resolvers) {
  // Checked before any lookup: a chain of five or more ids fails without touching the resolvers.
  if (target.jumpChain.size() > kMaxJumpHosts) return unexpected(invalid_chain("too_long"));
  // Seeded with the target's id, so a chain that names the target itself fails as
  // duplicate_in_chain.
  std::set<std::string> seen{target.id};
  std::vector<ResolvedHost> hops;
  hops.reserve(target.jumpChain.size() + 1);
  for (const std::string& id : target.jumpChain) {
    if (!seen.insert(id).second) return unexpected(invalid_chain("duplicate_in_chain"));
    auto jump = resolvers.find_profile(id);
    if (!jump) return unexpected(invalid_chain("missing_host"));
    // Only one level of jumping is allowed: a jump host with its own chain is refused, not
    // expanded.
    if (!jump->jumpChain.empty()) return unexpected(invalid_chain("nested_chain"));
    auto resolved = resolvers.resolve_auth(*jump);
    if (!resolved) return unexpected(std::move(resolved).error());
    hops.push_back(std::move(*resolved));
  }
  // The target is resolved last and appended last, so the final element is always the target.
  auto resolved = resolvers.resolve_auth(target);
  if (!resolved) return unexpected(std::move(resolved).error());
  hops.push_back(std::move(*resolved));
  return hops;
}

}  // namespace ombrel::connections
