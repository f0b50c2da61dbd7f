#pragma once

// The pieces the full and the incremental form of a remote watch pass share: their
// timing, the error code they log, the progress target and the result rebuilt from the
// kept inventory.

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/app_error.hpp"
#include "base/json.hpp"
#include "sync/remote_watch/remote_watch.hpp"
#include "sync/root_scan.hpp"

namespace ombrel::sync {

using WatchClock = std::chrono::steady_clock;

// Whole milliseconds since `since`, rounded down.
std::uint64_t elapsed_ms(WatchClock::time_point since);

// The code of a failed pass, or null after success.
Json error_code_or_null(const AppError* error);


std::optional<ScanProgressTarget> progress_target(const RemoteWatchPass& pass);

}  // namespace ombrel::sync
