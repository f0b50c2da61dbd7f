#pragma once

// The time limits of port forwards; standard() applies the core's time scale.

#include <chrono>

namespace ombrel::ssh {

struct ForwardLimits {
  std::chrono::milliseconds remote_request{10'000};  // tcpip-forward, lock to reply
  std::chrono::milliseconds channel_open{15'000};    // each direct-tcpip open
  std::chrono::milliseconds socks_step{15'000};      // each SOCKS5 read or write
  std::chrono::milliseconds accept_pause{50};        // after a failed accept
  std::chrono::milliseconds stop_poll{10};           // a stop's wait for the listener's end
  int stop_polls = 50;

  static ForwardLimits standard();
};

}  // namespace ombrel::ssh
