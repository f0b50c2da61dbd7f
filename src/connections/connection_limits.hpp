#pragma once

// The connection manager's time limits and back-off bases. `standard()` gives the specified
// values through scaled_limit, so the headless driver's --time-scale shortens them all;
// tests build their own.

#include <chrono>

#include "connections/connect_chain.hpp"

namespace ombrel::connections {

struct ConnectionLimits {
  // The wait after the first failing attempt; each further failure doubles it, up to
  // retry_cap (3, 6, 12, 24, then 30 s).
  std::chrono::milliseconds retry_base{3'000};
  std::chrono::milliseconds retry_cap{30'000};
  // A host that is healthy, or waits, is looked at again this often.
  std::chrono::milliseconds recheck{1'000};
  // A session's disconnect is waited for this long before its thread is stopped outright.
  std::chrono::milliseconds session_close{10'000};
  // The transfer engine's part of a teardown is waited for this long.
  std::chrono::milliseconds session_drop_hook{10'000};
  // The scripts around a connect.
  std::chrono::milliseconds pre_connect_script{30'000};
  std::chrono::milliseconds script_poll{25};
  std::chrono::milliseconds post_connect_script{15'000};
  // One terminal pane's channel, from the open to the running shell.
  std::chrono::milliseconds pane_channel_open{15'000};
  ChainLimits chain;

  static ConnectionLimits standard();
};

// min(base * 2^min(k, 4), cap), k being the number of failing attempts before this one.
std::chrono::milliseconds retry_delay(std::uint32_t failures_before,
                                      const ConnectionLimits& limits);

}  // namespace ombrel::connections
