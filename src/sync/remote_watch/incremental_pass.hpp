#pragma once

// The remote side brought up to date from the paths a helper reported: each changed path
// lists again the nearest subtree that can no longer be trusted (the path itself, or the
// first ancestor that is no longer the folder the kept inventory holds) and merges the
// listing into the kept inventory and its skipped entries.

#include <memory>
#include <set>
#include <string>

#include <asio/awaitable.hpp>

#include "base/app_error.hpp"
#include "sync/exclusion_rules.hpp"
#include "sync/remote_watch/remote_watch.hpp"

namespace ombrel::sync {

// Paths are taken in ascending order, so a subtree listed for one path covers the changed
// paths below it and each ancestor folder is read once per pass. On failure the kept
// inventory may be partly updated; the full scan that follows replaces it.
asio::awaitable<Expected<void, AppError>> run_incremental_pass(
    RemoteWatchState& state, const RemoteWatchPass& pass, const std::set<std::string>& changed,
    std::shared_ptr<const ExclusionMatcher> matcher);

}  // namespace ombrel::sync
