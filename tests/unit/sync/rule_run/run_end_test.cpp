/*
 * Tests finish_rule_run on a state prepared by Ending: one rule "r" marked running, with status
 * "scanning", older results and an older error. Each test builds a RunEnd whose outcome is
 * NoDecision, an AppError or a list of PathResults. It then checks the resulting snapshot, the
 * single publish, the next due time, which watch states come back, and when the baseline is
 * written to the journal.
 */
#include "sync/rule_run/run_end.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/unit/sync/rules/rule_test_support.hpp"

namespace ombrel::sync {
namespace {

namespace fs = std::filesystem;
using testing::valid_rule;
using Clock = std::chrono::steady_clock;

// Builds a PathResult with both optional fields left empty.
PathResult result(std::string path, std::string outcome) {
  return PathResult{std::move(path), std::nullopt, std::move(outcome), std::nullopt};
}

// The results from before the run; the cases check whether they survive, are replaced or are
// thinned.
const std::vector<PathResult> kOldResults = {result("kept", "completed"), result("old", "failed")};

struct Ending {
  SyncRuleState state;
  std::vector<Snapshot> published;
  Clock::time_point now = Clock::now();
  // This is what the context's session lookup returns, so a test can have the host switch sessions
  // while the run was going.
  std::optional<std::string> host_session = "s1";

  Ending() {
    Rule rule = valid_rule("r");
    state.records["r"] = Record{rule, {}};
    Snapshot snapshot = new_rule_runtime(rule);
    snapshot.status = "scanning";
    snapshot.results = kOldResults;
    snapshot.error = "old error";
    state.runtimes["r"] = snapshot;
    state.running.insert("r");
  }

  // The run is for rule r on host h1, carrying the session it was picked with. It has an empty
  // baseline, empty watch states and an empty file descriptor.
  RunEnd end(RunOutcome outcome, std::optional<std::string> session = "s1") {
    RunEnd out{"r",
               "h1",
               std::move(session),
               {},
               std::move(outcome),
               LocalWatchState{},
               RemoteWatchState{},
               UniqueFd()};
    return out;
  }

  const Snapshot& finish(RunEnd end) {
    // The fixed wall-clock value is what the cases expect in last_run whenever the run decided
    // something or failed.
    RunEndContext context{[this](const std::string&) { return host_session; }, now, 1'700'000'000,
                          [this](const Snapshot& s) { published.push_back(s); }};
    finish_rule_run(state, end, context);
    // The reference points into `state.runtimes` and stays valid only until that map changes.
    return state.runtimes.at("r");
  }
};

TEST(RunEndTest, StatusErrorAndResultsFollowTheOutcome) {
  const AppError failure = parse_app_error("sftp.sync_cancelled");
  struct Case {
    const char* name;
    RunOutcome outcome;
    std::optional<std::string> session;
    std::string status;
    std::optional<std::string> error;
    std::vector<PathResult> results;
    std::optional<std::uint64_t> last_run;
  };
  // Each row lists the outcome, the session, then the expected status, error, results and
  // last_run.
  const std::vector<Case> cases = {
      {"offline host", NoDecision{}, std::nullopt, "waiting", "old error", kOldResults,
       std::nullopt},
      {"nothing changed", NoDecision{}, "s1", "watching", "old error", kOldResults, std::nullopt},
      {"failed run", failure, "s1", "error", format_app_error(failure), kOldResults, 1'700'000'000},
      {"a conflict",
       std::vector<PathResult>{result("a", "completed"), result("b", "failed")},
       "s1",
       "conflict",
       std::nullopt,
       {result("a", "completed"), result("b", "failed")},
       1'700'000'000},
      {"all copied",
       std::vector<PathResult>{result("a", "completed")},
       "s1",
       "watching",
       std::nullopt,
       {result("a", "completed")},
       1'700'000'000},
      {"nothing to do",
       std::vector<PathResult>{},
       "s1",
       "watching",
       std::nullopt,
       {result("kept", "completed")},
       1'700'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ending ending;
    ending.host_session = c.session;  // the host kept the session the run was picked with
    const Snapshot& snapshot = ending.finish(ending.end(c.outcome, c.session));
    EXPECT_EQ(snapshot.status, c.status);
    EXPECT_EQ(snapshot.error, c.error);
    EXPECT_EQ(snapshot.results, c.results);
    EXPECT_EQ(snapshot.last_run, c.last_run);
    ASSERT_EQ(ending.published.size(), 1u);
    EXPECT_EQ(ending.published[0], snapshot);
    EXPECT_FALSE(ending.state.running.contains("r"));
    // In every case the rule is due again 60 s after `now`.
    EXPECT_EQ(ending.state.next_due.at("r"), ending.now + std::chrono::seconds(60));
  }
}

TEST(RunEndTest, WatchesComeBackOnlyWhileNothingCallsForFreshOnes) {
  {
    // With the same session and no trigger, both watch states are put back.
    Ending ending;
    RunEnd end = ending.end(NoDecision{});
    ending.finish(std::move(end));
    EXPECT_TRUE(ending.state.local_watches.contains("r"));
    EXPECT_TRUE(ending.state.remote_watches.contains("r"));
    EXPECT_EQ(ending.state.runtimes.at("r").remote_watch, "polling") << "no helper";
  }
  {
    Ending ending;
    // The host has moved to s2, but the run ended on s1.
    ending.host_session = "s2";
    ending.finish(ending.end(std::vector<PathResult>{}));
    EXPECT_TRUE(ending.state.local_watches.contains("r"));
    EXPECT_FALSE(ending.state.remote_watches.contains("r")) << "the host has a new session";
    EXPECT_EQ(ending.state.runtimes.at("r").remote_watch, std::nullopt);
    EXPECT_FALSE(ending.state.next_due.contains("r")) << "due again at once";
  }
  {
    Ending ending;
    // A pending trigger drops the remote watch and the due time, so the rule runs again with a
    // fresh scan. The local watch stays.
    ending.state.pending_triggers["r"] = "requested_scan";
    ending.finish(ending.end(std::vector<PathResult>{}));
    EXPECT_TRUE(ending.state.local_watches.contains("r"));
    EXPECT_FALSE(ending.state.remote_watches.contains("r"));
    EXPECT_FALSE(ending.state.next_due.contains("r"));
  }
  {
    Ending ending;
    // A rule marked pausing comes back with no watches at all. The cancellation error is not
    // shown, and the pausing mark is cleared.
    ending.state.pausing.insert("r");
    const Snapshot& snapshot = ending.finish(ending.end(parse_app_error("sftp.sync_cancelled")));
    EXPECT_TRUE(ending.state.local_watches.empty());
    EXPECT_TRUE(ending.state.remote_watches.empty());
    EXPECT_EQ(snapshot.status, "waiting") << "resumed while it stopped";
    EXPECT_EQ(snapshot.error, std::nullopt);
    EXPECT_EQ(snapshot.results, kOldResults);
    EXPECT_FALSE(ending.state.pausing.contains("r"));
    EXPECT_FALSE(ending.state.next_due.contains("r"));
  }
  {
    Ending ending;
    // A rule disabled while it ran finishes as "paused".
    ending.state.records.at("r").rule.enabled = false;
    EXPECT_EQ(ending.finish(ending.end(std::vector<PathResult>{})).status, "paused");
  }
}

// Identity values are fixed so the third run can confirm exactly what the second one stored.
TEST(RunEndTest, BaselineIsSavedWhenItChangedAndAFailedSaveLocksRulesOut) {
  test::TempDir dir;
  const Identity identity{"file", 3, 100, 0};
  {
    Ending ending;
    ending.state.journal_path = dir.path() / "sync-rules.json";
    // NoDecision: the baseline the run gathered is thrown away, and nothing is written.
    RunEnd end = ending.end(NoDecision{});
    end.baseline.put("a", Baseline{identity, identity});
    ending.finish(std::move(end));
    EXPECT_TRUE(ending.state.records.at("r").baseline.empty())
        << "a run that saw no change decides nothing";
    EXPECT_FALSE(fs::exists(dir.path() / "sync-rules.json"));

    // A decided run with a new entry stores it and writes the journal, which must contain the key
    // "a".
    RunEnd decided = ending.end(std::vector<PathResult>{});
    decided.baseline.put("a", Baseline{identity, identity});
    ending.finish(std::move(decided));
    EXPECT_EQ(ending.state.records.at("r").baseline.size(), 1u);
    EXPECT_NE(testing::read_file(dir.path() / "sync-rules.json").find("\"a\""), std::string::npos);

    // The file is removed so that its absence afterwards shows no save happened.
    fs::remove(dir.path() / "sync-rules.json");
    RunEnd unchanged = ending.end(std::vector<PathResult>{});
    // Starts from the stored baseline and puts the same entry again, so nothing differs from what
    // is stored.
    unchanged.baseline.paths = ending.state.records.at("r").baseline;
    unchanged.baseline.put("a", Baseline{identity, identity});
    ending.finish(std::move(unchanged));
    EXPECT_FALSE(fs::exists(dir.path() / "sync-rules.json"))
        << "a decided run that confirmed what was stored writes nothing";
  }
  {
    Ending ending;
    // A folder in the journal's place: the rename over it fails.
    ending.state.journal_path = dir.path() / "blocked" / "sync-rules.json";
    // The journal path is an existing folder that is not empty.
    fs::create_directories(*ending.state.journal_path / "inside");
    RunEnd end = ending.end(std::vector<PathResult>{});
    end.baseline.put("a", Baseline{identity, identity});
    const Snapshot& snapshot = ending.finish(std::move(end));
    ASSERT_TRUE(ending.state.load_error);
    EXPECT_TRUE(ending.state.load_error->starts_with("sync journal: ")) << *ending.state.load_error;
    EXPECT_EQ(snapshot.status, "error");
    // The save failure becomes both the state's load error and the rule's shown error.
    EXPECT_EQ(snapshot.error, ending.state.load_error);
  }
}

}  // namespace
}  // namespace ombrel::sync
