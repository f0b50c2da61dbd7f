/*
 * Builds the standard limits by passing every time limit of ConnectionLimits and of its chain
 * limits through scaled_limit, and computes the retry back-off from those limits.
 */
#include "connections/connection_limits.hpp"

#include <algorithm>

#include "base/time_limits.hpp"

namespace ombrel::connections {

ConnectionLimits ConnectionLimits::standard() {
  ConnectionLimits limits;
  // script_poll is left out of this list, so the poll pace stays at 25 ms under any time scale.
  for (auto* limit : {&limits.retry_base, &limits.retry_cap, &limits.recheck, &limits.session_close,
                      &limits.session_drop_hook, &limits.pre_connect_script,
                      &limits.post_connect_script, &limits.pane_channel_open}) {
    *limit = scaled_limit(*limit);
  }
  ssh::SessionTimings& timings = limits.chain.timings;
  // Keepalives keep their pace: they are a rhythm, not a limit.
  for (auto* limit : {&timings.connect_limit, &timings.auth_limit, &timings.agent_identity_limit,
                      &timings.disconnect_grace}) {
    *limit = scaled_limit(*limit);
  }
  limits.chain.proxy.connect = scaled_limit(limits.chain.proxy.connect);
  limits.chain.proxy.step = scaled_limit(limits.chain.proxy.step);
  limits.chain.hop_channel_open = scaled_limit(limits.chain.hop_channel_open);
  limits.chain.host_key_wait = scaled_limit(limits.chain.host_key_wait);
  limits.chain.whole_chain = scaled_limit(limits.chain.whole_chain);
  return limits;
}

std::chrono::milliseconds retry_delay(std::uint32_t failures_before,
                                      const ConnectionLimits& limits) {
  // Capping the doublings at four keeps the shift small for any failure count. For example, with a
  // 3 s base and a 30 s cap, 7 earlier failures give 3 s × 16 = 48 s, which is cut to 30 s.
  const std::uint32_t doublings = std::min<std::uint32_t>(failures_before, 4);
  return std::min(limits.retry_base * (1 << doublings), limits.retry_cap);
}

}  // namespace ombrel::connections
