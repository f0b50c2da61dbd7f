#pragma once

// What a helper's poll means for the pass: the changed paths it reports are checked (a
// helper that names ".." or sends too many is not trusted) and joined with the rule's own
// writes, or the poll counts as failed with the word the log reports.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "base/expected.hpp"
#include "sync/exclusion_rules.hpp"
#include "sync/remote_watch/helper_reply.hpp"
#include "sync/remote_watch/watch_helper.hpp"

namespace ombrel::sync {

// Notified paths and own writes together must stay at or below this.
inline constexpr std::size_t kMaxChangedPaths = 4096;

inline constexpr std::string_view kPollInvalidOrExcess = "invalid_or_excess_changes";
inline constexpr std::string_view kPollHelperUnavailable = "helper_unavailable";
inline constexpr std::string_view kPollTimeout = "watch_poll_timeout";
inline constexpr std::string_view kPollUnexpectedReply = "unexpected_poll_reply";

// Every "/"-separated component non-empty, not "." or "..", without "\" or NUL.
bool valid_changed_path(std::string_view path);

struct PollChanges {
  std::set<std::string> changed;  // notified paths and own writes
  std::size_t notified = 0;
  std::size_t sync_writes = 0;
};
struct PollReset {
  HelperReason reason = HelperReason::kOther;
};
struct PollFailure {
  std::string word;
  std::optional<HelperReason> helper_reason;
};
using PollOutcome = std::variant<PollChanges, PollReset, PollFailure>;

// On changes, `sync_writes` is moved into the changed set and left empty; on anything else
// it is left as it was.
PollOutcome read_poll_reply(Expected<Reply, WatchFailure> reply,
                            std::set<std::string>& sync_writes);

// Removes the paths the lines exclude whatever their kind, and those below an excluded
// folder; the helper does not say what kind a path is. Gives the number removed.
std::size_t drop_excluded_changes(std::set<std::string>& changed, const ExclusionMatcher& matcher);

}  // namespace ombrel::sync
