/*
 * Turns a helper's poll reply into what the pass does next. A changes reply is checked path by
 * path and against the size bound, then merged with the writes the rule recorded for itself. A
 * reset keeps its reason, and every other reply, a channel failure included, becomes a failure
 * carrying the word the log reports. Excluded paths are dropped by a separate call made
 * afterwards.
 */
#include "sync/remote_watch/changed_paths.hpp"

#include <algorithm>
#include <utility>

namespace ombrel::sync {
namespace {

// An empty component refuses a leading, trailing or doubled slash: "a//b", "/a" and "a/" all fail,
// and so does an empty path.
bool valid_component(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  return component.find('\\') == std::string_view::npos &&
         component.find('\0') == std::string_view::npos;
}

}  // namespace

bool valid_changed_path(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    // Each step takes the text up to the next slash; "a/b" checks "a" and then "b".
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (!valid_component(path.substr(start, end - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

PollOutcome read_poll_reply(Expected<Reply, WatchFailure> reply,
                            std::set<std::string>& sync_writes) {
  if (!reply) {
    // A timeout has a poll word of its own; other channel failures use the general failure word.
    if (reply.error() == WatchFailure::kTimedOut) return PollFailure{std::string(kPollTimeout), {}};
    return PollFailure{std::string(watch_failure_word(reply.error())), {}};
  }
  if (auto* changes = std::get_if<Reply::Changes>(&reply->value)) {
    std::set<std::string>& paths = changes->paths;
    // Both sets are counted before they are joined, so a path found in both counts twice here:
    // 4,000 notified and 97 writes make 4,097, which is refused.
    if (paths.size() + sync_writes.size() > kMaxChangedPaths ||
        !std::ranges::all_of(paths,
                             [](const std::string& path) { return valid_changed_path(path); })) {
      return PollFailure{std::string(kPollInvalidOrExcess), {}};
    }
    // The counts are taken before the move and merge empty or change the sets.
    PollChanges outcome{{}, paths.size(), sync_writes.size()};
    outcome.changed = std::move(paths);
    outcome.changed.merge(sync_writes);
    // Merge leaves behind any write that was also notified, so the set is cleared to honour the
    // empty-afterwards promise.
    sync_writes.clear();
    return outcome;
  }
  if (const auto* reset = std::get_if<Reply::Reset>(&reply->value)) return PollReset{reset->reason};
  if (const auto* refused = std::get_if<Reply::Unavailable>(&reply->value))
    return PollFailure{std::string(kPollHelperUnavailable), refused->reason};
  // A ready reply is not a valid answer to a poll.
  return PollFailure{std::string(kPollUnexpectedReply), {}};
}

std::size_t drop_excluded_changes(std::set<std::string>& changed, const ExclusionMatcher& matcher) {
  return std::erase_if(
      changed, [&](const std::string& path) { return matcher.excluded_or_inside_excluded(path); });
}

}  // namespace ombrel::sync
