#pragma once

#include <chrono>
#include <cstddef>

namespace ombrel::ssh {

// The limits of one session. Tests shorten them; the composition root passes them through
// scaled_limit.
struct SessionTimings {
  // TCP connect (all resolved addresses), handshake and host-key decision together.
  std::chrono::milliseconds connect_limit{70'000};
  // One authentication attempt; a stalled server would otherwise hold the hop for ever.
  std::chrono::milliseconds auth_limit{70'000};
  // One agent identity's attempt, the agent's signing included.
  std::chrono::milliseconds agent_identity_limit{60'000};
  std::chrono::milliseconds keepalive_interval{15'000};
  int keepalive_max_unanswered = 3;
  // A disconnecting jump hop first passes on what the hop it carries sent last (that hop's
  // own disconnect), for at most this long.
  std::chrono::milliseconds disconnect_grace{2'000};
  // Messages queued per channel before the session stops reading that channel.
  std::size_t channel_queue_messages = 100;
  // Requests queued for the session's thread before senders wait for room.
  std::size_t command_queue_capacity = 256;
};

}  // namespace ombrel::ssh
