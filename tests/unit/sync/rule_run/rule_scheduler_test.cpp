/*
 * Tests pick_due_rules through a fixture that owns a SyncRuleState, a ScopeGate and a
 * SchedulerEnv. The env's callbacks read the fixture's session map and clock by reference, so a
 * test can change `sessions` or `now` and call pass() again. Each pass keeps the picked DueRule
 * values in `picked`, and those hold their gate scopes until the vector is cleared. The tests
 * cover start order and eligibility, roots held by another transfer, and a host's new session
 * resetting remote watch state.
 */
#include "sync/rule_run/rule_scheduler.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/sync/rules/rule_test_support.hpp"
#include "transfers/transfer_clock.hpp"

namespace ombrel::sync {
namespace {

using testing::valid_rule;
using Clock = std::chrono::steady_clock;

class RuleSchedulerTest : public ::testing::Test {
 protected:
  RuleSchedulerTest() {
    // The lookup reads `sessions` at call time, so edits made after construction reach the next
    // pass. A host missing from the map gives nullopt, which the scheduler treats as offline.
    env.session_of_host = [this](const std::string& host) -> std::optional<std::string> {
      const auto found = sessions.find(host);
      if (found == sessions.end()) return std::nullopt;
      return found->second;
    };
    env.scopes = &gate;
    // Captures `this`, so advancing the fixture's `now` moves the scheduler's clock.
    env.now = [this] { return now; };
  }

  void add(Rule rule) {
    // The id is copied first because `rule` is moved into the Record below.
    const std::string id = rule.id;
    // A rule needs both a runtime and a record under the same id to be seen by the scheduler.
    state.runtimes[id] = new_rule_runtime(rule);
    state.records[id] = Record{std::move(rule), {}};
  }

  std::vector<std::string> pass() {
    // Stored in `picked` rather than a local, so the DueRules and their scopes outlive the call.
    picked = pick_due_rules(state, env);
    std::vector<std::string> ids;
    for (const DueRule& due : picked) ids.push_back(due.record.rule.id);
    return ids;
  }

  SyncRuleState state;
  std::map<std::string, std::string> sessions{{"h1", "s1"}};
  transfers::ScopeGate gate{transfers::steady_transfer_clock()};
  SchedulerEnv env;
  Clock::time_point now = Clock::now();
  std::vector<DueRule> picked;
};

// Rules are added b before a, yet a comes first. c is disabled, so its pending trigger does not
// start it. d's host is not in `sessions`, and d is not due for 5 seconds.
TEST_F(RuleSchedulerTest, DueRulesStartInIdOrderOnceAndOnlyWhenAllowed) {
  add(valid_rule("b", "/l/b", "/r/b"));
  add(valid_rule("a", "/l/a", "/r/a"));
  Rule off = valid_rule("c", "/l/c", "/r/c");
  off.enabled = false;
  add(off);
  state.pending_triggers["c"] = "requested_scan";
  add(valid_rule("d", "/l/d", "/r/d", "offline-host"));
  state.next_due["d"] = now + std::chrono::seconds(5);

  EXPECT_EQ(pass(), (std::vector<std::string>{"a", "b"}));
  // Picking a rule also marks it running.
  EXPECT_EQ(state.running, (std::set<std::string>{"a", "b"}));
  ASSERT_EQ(picked[0].session, "s1");
  EXPECT_TRUE(picked[0].scope) << "a run with a session holds its roots";
  EXPECT_EQ(gate.registered(), 2u);
  // Dropping the DueRules releases their scopes, and the gate count falls from 2 to 0.
  picked.clear();
  EXPECT_EQ(gate.registered(), 0u) << "the scope goes with the run";

  EXPECT_EQ(pass(), std::vector<std::string>{}) << "running rules are not started twice";

  // Moving exactly 5 s is enough: a due time equal to now counts as due.
  now += std::chrono::seconds(5);
  EXPECT_EQ(pass(), std::vector<std::string>{"d"}) << "due once the clock reaches its time";
  EXPECT_EQ(picked[0].session, std::nullopt);
  EXPECT_FALSE(picked[0].scope) << "an offline host takes no scope";

  // Clearing running makes a and b eligible again, so only the load error keeps them from being
  // picked.
  state.running.clear();
  state.load_error = "sync journal: disk full";
  EXPECT_EQ(pass(), std::vector<std::string>{});
}

TEST_F(RuleSchedulerTest, BusyRootsKeepTheRuleDueUntilTheyAreFree) {
  add(valid_rule("a", "/l/a", "/r/a"));
  // The scope's local path lies inside rule a's root "/l/a" on the same host and session, so it
  // overlaps a.
  const auto busy =
      gate.acquire(transfers::build_transfer_scope("h1", "s1", "/l/a/inner", "/x"), false);
  ASSERT_TRUE(busy);
  EXPECT_EQ(pass(), std::vector<std::string>{});
  // A refused rule is not marked running, so the next pass tries it again.
  EXPECT_FALSE(state.running.contains("a"));
  gate.release(*busy);
  EXPECT_EQ(pass(), std::vector<std::string>{"a"});
}

TEST_F(RuleSchedulerTest, ANewFileSessionResetsTheRemoteWatch) {
  add(valid_rule("a", "/l/a", "/r/a"));
  add(valid_rule("b", "/l/b", "/r/b"));
  // Because both rules are running, nothing is picked, and the pass only shows the session check.
  state.running = {"a", "b"};  // keeps the selection out of the way
  RemoteWatchState on_s1;
  on_s1.transport = "s1";
  on_s1.inventory["kept"] = Identity{"file", 1, 1, 0};
  state.remote_watches["a"] = std::move(on_s1);
  RemoteWatchState never_had_one;
  never_had_one.reason = "requested_scan";
  state.remote_watches["b"] = std::move(never_had_one);
  for (const char* id : {"a", "b"}) {
    state.runtimes.at(id).remote_watch = "active";
    state.next_due[id] = now + std::chrono::hours(1);
  }

  // The host moves from s1 to s2.
  sessions["h1"] = "s2";
  pass();
  for (const char* id : {"a", "b"}) {
    SCOPED_TRACE(id);
    const RemoteWatchState& watch = state.remote_watches.at(id);
    EXPECT_EQ(watch.transport, "s2");
    EXPECT_TRUE(watch.inventory.empty());
    EXPECT_FALSE(state.next_due.contains(id));
    EXPECT_EQ(state.runtimes.at(id).remote_watch, std::nullopt);
  }
  // Only a changes its reason, because only a had a transport recorded. b's earlier reason is
  // kept.
  EXPECT_EQ(state.remote_watches.at("a").reason, "transport_changed");
  EXPECT_EQ(state.remote_watches.at("b").reason, "requested_scan");

  state.next_due["a"] = now + std::chrono::hours(1);
  pass();
  EXPECT_TRUE(state.next_due.contains("a")) << "the same session changes nothing";
}

}  // namespace
}  // namespace ombrel::sync
