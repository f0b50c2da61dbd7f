#pragma once

// The whole remote tree listed for one pass: the polling form of the watch. With watching
// on and no helper held (and no retry pending) it starts a helper before the listing, so
// that a change made while the tree is read shows at the next poll and the next pass can
// be incremental.

#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sync/remote_watch/remote_watch.hpp"

namespace ombrel::sync {

inline constexpr std::string_view kStartTimeoutWord = "watch_start_timeout";

// With a helper in the state afterwards, the listing becomes the kept inventory and the
// result is built from it; without one, the state's inventory is left alone. Any error
// drops the helper.
asio::awaitable<Expected<RemoteScan, AppError>> full_remote_scan(RemoteWatchState& state,
                                                                 const RemoteWatchPass& pass,
                                                                 const RemoteWatchTiming& timing,
                                                                 std::string reason);

}  // namespace ombrel::sync
