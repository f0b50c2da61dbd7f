#pragma once

// Every wait and age of the rule scheduler and its runs; the composition root scales them
// for tests (time_limits.hpp).

#include <chrono>

#include "sync/local_watch/local_watch_state.hpp"
#include "sync/remote_watch/remote_watch.hpp"

namespace ombrel::sync {

struct RuleTiming {
  std::chrono::milliseconds pass_pause{1'000};  // between the end of one pass and the next
  std::chrono::seconds local_watch_max_age = kLocalWatchMaxAge;
  RemoteWatchTiming remote;
  // The values above through scaled_limit.
  static RuleTiming standard();
};

}  // namespace ombrel::sync
