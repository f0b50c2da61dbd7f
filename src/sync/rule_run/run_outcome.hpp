#pragma once

// How a rule run ended and what it hands back to the rule store at its end.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/app_error.hpp"
#include "base/unique_fd.hpp"
#include "sync/local_watch/local_watch_state.hpp"
#include "sync/remote_watch/remote_watch.hpp"
#include "sync/rule_run/run_baseline.hpp"
#include "sync/rules/sync_rule.hpp"

namespace ombrel::sync {

// Nothing was compared: the host was offline, or neither side changed.
struct NoDecision {};
using RunOutcome = std::variant<AppError, NoDecision, std::vector<PathResult>>;

struct RunEnd {
  std::string rule_id;
  std::string host_id;
  std::optional<std::string> session;  // the file session the run was picked with
  RunBaseline baseline;                // the run's baseline, with what it confirmed
  RunOutcome outcome = NoDecision{};
  std::optional<LocalWatchState> local;
  std::optional<RemoteWatchState> remote;
  UniqueFd replaced_journal;  // the journal file the end step's save replaced
};

}  // namespace ombrel::sync
