/*
 * Exercises the sync rule registry through its save, delete, scan and watch commands, with
 * FakeRuleWork standing in for the transfer layer. Each test saves rules first, then uses
 * registry.locked to seed the shared SyncRuleState (running, pausing, watches, due times,
 * results). It then reads the same state back to check what a command changed. The journal lives
 * in a per-test temporary folder, so whether the file exists shows whether a command wrote it.
 * Owners are the rule id prefixed with "sync-rule:".
 */
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/rules/sync_rule_commands.hpp"
#include "sync/rules/sync_rule_registry.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/sync/rules/rule_test_support.hpp"

namespace ombrel::sync {
namespace {

namespace fs = std::filesystem;
using testing::FakeRuleWork;
using testing::valid_rule;

// The refusal expected when an edit to a running rule is not allowed.
const AppError kPauseEditing = parse_app_error(kPauseBeforeEditing);

// A local watch whose collection the test still sees: it expires with the state.
LocalWatchState observed_local_watch(std::vector<std::weak_ptr<LocalChanges>>& seen) {
  // Only a weak pointer is kept, so dropped can tell when the registry has destroyed this watch's
  // collection.
  LocalWatchState state;
  state.changes = std::make_shared<LocalChanges>();
  seen.push_back(state.changes);
  return state;
}

// Counts the expired collections, that is, the local watches the registry has let go of.
int dropped(const std::vector<std::weak_ptr<LocalChanges>>& seen) {
  int count = 0;
  for (const auto& changes : seen) count += changes.expired() ? 1 : 0;
  return count;
}

// Only path and outcome matter here; the other two fields stay empty.
PathResult path_result(std::string path, std::string outcome) {
  return PathResult{std::move(path), std::nullopt, std::move(outcome), std::nullopt};
}

class SyncRuleStoreTest : public ::testing::Test {
 protected:
  SyncRuleStoreTest() {
    // Points the journal at the temporary folder before any save, so every write lands there.
    registry.locked([&](SyncRuleState& state) { state.journal_path = journal(); });
  }

  fs::path journal() const { return dir.path() / "sync-rules.json"; }

  // ASSERT inside a helper only returns from the helper; the calling test keeps running.
  void save_ok(const Rule& rule) { ASSERT_TRUE(save_sync_rule(registry, work, rule)); }

  Snapshot snapshot(const std::string& id) {
    // at throws for an unknown id, so snapshot is only for rules already saved.
    return registry.locked([&](SyncRuleState& state) { return state.runtimes.at(id); });
  }

  test::TempDir dir;
  SyncRuleRegistry registry;
  // Passed to every save, so the cancels a save asks for are recorded here.
  FakeRuleWork work;
};

TEST_F(SyncRuleStoreTest, ARunningRuleMayOnlyBePausedAndResumedAndIsStoppedOutsideTheLock) {
  save_ok(valid_rule("r"));
  registry.locked([](SyncRuleState& state) {
    state.running.insert("r");
    state.runtimes.at("r").results = {path_result("a", "completed"), path_result("b", "failed")};
  });

  // An unchanged copy changes nothing and writes nothing.
  fs::remove(journal());
  // The journal was removed just before, so its absence shows that an identical save skips the
  // write.
  EXPECT_TRUE(save_sync_rule(registry, work, valid_rule("r")));
  EXPECT_FALSE(fs::exists(journal()));
  Rule renamed = valid_rule("r");
  renamed.name = "Other";
  EXPECT_EQ(save_sync_rule(registry, work, renamed).error(), kPauseEditing);
  EXPECT_EQ(delete_sync_rule(registry, "r").error(),
            parse_app_error("pause the rule and wait before deleting"));
  // An id in running with no stored rule is still refused, so a new rule cannot take the id of a
  // run in flight.
  registry.locked([](SyncRuleState& state) { state.running.insert("new"); });
  EXPECT_EQ(save_sync_rule(registry, work, valid_rule("new", "/x/y", "/x/y")).error(),
            kPauseEditing)
      << "a running id with no stored rule";

  // Disabling: the transfers are cancelled only once the store is free again.
  work.unfinished["sync-rule:r"] = {"t1", "t2"};
  int free_when_cancelling = 0;
  // Each transfer cancel starts a second thread that asks whether the rule is enabled. If the
  // registry lock were still held, the probe would not finish within 30 seconds and the count
  // would stay below two.
  work.on_cancel_transfer = [&] {
    auto probe = std::async(std::launch::async, [&] { return registry.rule_enabled("r"); });
    if (probe.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
      EXPECT_FALSE(probe.get());
      ++free_when_cancelling;
    }
  };
  Rule paused = valid_rule("r");
  paused.enabled = false;
  ASSERT_TRUE(save_sync_rule(registry, work, paused));
  // Two transfers give two probes, and each saw the rule already disabled.
  EXPECT_EQ(free_when_cancelling, 2);
  EXPECT_EQ(work.cancelled_operations, std::vector<std::string>{"sync-rule:r"});
  EXPECT_EQ(work.cancelled_transfers, (std::vector<std::string>{"t1", "t2"}));
  Snapshot now = snapshot("r");
  EXPECT_EQ(now.status, "pausing");
  // Pausing keeps completed results and drops failed ones.
  EXPECT_EQ(now.results, std::vector<PathResult>{path_result("a", "completed")});
  // While the rule is stopping, its owner counts as disabled.
  EXPECT_FALSE(registry.sync_owner_enabled("sync-rule:r"));

  // Enabled again before the run ended: still stopping, so its copies still may not commit.
  ASSERT_TRUE(save_sync_rule(registry, work, valid_rule("r")));
  // Re-enabling during the stop gives "resuming"; the owner becomes enabled only once running and
  // pausing are both cleared.
  EXPECT_EQ(snapshot("r").status, "resuming");
  EXPECT_FALSE(registry.sync_owner_enabled("sync-rule:r"));
  registry.locked([](SyncRuleState& state) {
    state.running.erase("r");
    state.pausing.erase("r");
  });
  EXPECT_TRUE(registry.sync_owner_enabled("sync-rule:r"));
}

TEST_F(SyncRuleStoreTest, IdleEditsKeepTheBaselineOnlyForTheSamePathsAndResultsOnlyForAToggle) {
  save_ok(valid_rule("r"));
  // A single baseline entry, to see whether an edit keeps or clears it.
  const BaselineMap baseline{{"f", Baseline{Identity{"file", 1, 5, std::nullopt}, std::nullopt}}};
  // Reseeds before each edit, because a save may clear the results, the error and the next due
  // time.
  const auto seed = [&] {
    registry.locked([&](SyncRuleState& state) {
      state.records.at("r").baseline = baseline;
      state.runtimes.at("r").results = {path_result("a", "completed"), path_result("b", "failed")};
      state.runtimes.at("r").error = "last run failed";
      state.next_due["r"] = std::chrono::steady_clock::now() + std::chrono::hours(1);
    });
  };
  const auto stored_baseline = [&] {
    return registry.locked([](SyncRuleState& state) { return state.records.at("r").baseline; });
  };
  const auto due = [&] {
    return registry.locked([](SyncRuleState& state) { return !state.next_due.contains("r"); });
  };

  seed();
  Rule toggled = valid_rule("r");
  toggled.enabled = false;
  // A toggle alone keeps the baseline and the completed result but clears the error.
  save_ok(toggled);
  EXPECT_EQ(snapshot("r").status, "paused");
  EXPECT_EQ(snapshot("r").results, std::vector<PathResult>{path_result("a", "completed")});
  EXPECT_EQ(snapshot("r").error, std::nullopt);
  EXPECT_EQ(stored_baseline(), baseline);

  seed();
  Rule slower = valid_rule("r");
  slower.interval_seconds = 120;
  // A new interval keeps the baseline because the paths are unchanged, but it clears all results,
  // sets "waiting" and removes the next due entry.
  save_ok(slower);
  EXPECT_EQ(snapshot("r").status, "waiting");
  EXPECT_TRUE(snapshot("r").results.empty());
  EXPECT_EQ(stored_baseline(), baseline);
  EXPECT_TRUE(due());

  seed();
  Rule excluding = slower;
  excluding.excludes = {"*.log"};
  // A change to excludes clears the baseline, just as a path change would.
  save_ok(excluding);
  EXPECT_TRUE(stored_baseline().empty());
}

TEST_F(SyncRuleStoreTest, AFailedTransferCancelIsRepliedAfterTheRuleIsSavedDisabled) {
  save_ok(valid_rule("r"));
  work.unfinished["sync-rule:r"] = {"t1", "gone", "t3"};
  work.failing_transfer = "gone";
  Rule paused = valid_rule("r");
  paused.enabled = false;
  // The rule is still stored disabled when a cancel fails; the error is returned afterwards, and
  // cancelling stops at the failing transfer.
  auto saved = save_sync_rule(registry, work, paused);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), parse_app_error("transfer not found"));
  EXPECT_EQ(work.cancelled_transfers, std::vector<std::string>{"t1"}) << "the rest are left";
  EXPECT_EQ(snapshot("r").status, "paused");
  EXPECT_FALSE(registry.rule_enabled("r"));
}

TEST_F(SyncRuleStoreTest, OwnersAndHosts) {
  save_ok(valid_rule("on", "/l/on", "/r/on", "h1"));
  Rule off = valid_rule("off", "/l/off", "/r/off", "h2");
  off.enabled = false;
  save_ok(off);
  // pausing is seeded before the save, so this rule is saved enabled but counts as stopping.
  registry.locked([](SyncRuleState& state) { state.pausing.insert("on-but-stopping"); });
  save_ok(valid_rule("on-but-stopping", "/l/s", "/r/s", "h3"));

  struct Case {
    std::optional<std::string> owner;
    bool enabled;
  };
  // No owner, or an owner without the "sync-rule:" prefix, counts as enabled. A prefixed owner
  // needs a stored, enabled rule that is not stopping, and an empty id after the prefix matches
  // none.
  for (const Case& c : {Case{std::nullopt, true}, Case{"task-7", true}, Case{"sync-rule:on", true},
                        Case{"sync-rule:off", false}, Case{"sync-rule:missing", false},
                        Case{"sync-rule:", false}, Case{"sync-rule:on-but-stopping", false}}) {
    EXPECT_EQ(registry.sync_owner_enabled(c.owner), c.enabled) << c.owner.value_or("(none)");
  }
  EXPECT_TRUE(registry.has_enabled_rule("h1"));
  EXPECT_FALSE(registry.has_enabled_rule("h2")) << "its only rule is disabled";
  EXPECT_FALSE(registry.has_enabled_rule("h9"));
}

TEST_F(SyncRuleStoreTest, WatchSwitchScanAndDeleteDropWatchesAndSetTriggers) {
  save_ok(valid_rule("a", "/l/a", "/r/a"));
  save_ok(valid_rule("b", "/l/b", "/r/b"));
  Rule off = valid_rule("c", "/l/c", "/r/c");
  off.enabled = false;
  save_ok(off);
  std::vector<std::weak_ptr<LocalChanges>> local_seen;
  registry.locked([&](SyncRuleState& state) {
    for (const char* id : {"a", "b", "c"}) {
      state.remote_watches[id] = RemoteWatchState{};
      state.local_watches[id] = observed_local_watch(local_seen);
      state.runtimes.at(id).remote_watch = "active";
      state.next_due[id] = std::chrono::steady_clock::now();
    }
  });
  // A requested scan on b leaves a trigger that survives the watch switch below.
  ASSERT_TRUE(scan_sync_rule(registry, "b"));

  // Turning remote watch off drops the remote watches and status of enabled rules only, removes
  // their due times and gives each a trigger. Disabled c keeps its watch, status and due time.
  EXPECT_EQ(set_sync_remote_watch(registry, false).value(), false);
  registry.locked([](SyncRuleState& state) {
    EXPECT_EQ(state.remote_watches.size(), 1u) << "the remote watches of the enabled rules";
    EXPECT_EQ(state.local_watches.size(), 3u);
    EXPECT_TRUE(state.remote_watch_disabled);
    EXPECT_EQ(state.pending_triggers,
              (std::map<std::string, std::string>{{"a", "watch_setting_changed"},
                                                  {"b", "requested_scan"}}));
    EXPECT_EQ(state.runtimes.at("a").remote_watch, std::nullopt);
    EXPECT_EQ(state.runtimes.at("c").remote_watch, "active");
    EXPECT_TRUE(state.remote_watches.contains("c"));
    EXPECT_EQ(state.next_due.count("a") + state.next_due.count("b"), 0u);
    EXPECT_TRUE(state.next_due.contains("c"));
  });
  // A null setting changes nothing and returns the current setting, still off.
  EXPECT_EQ(set_sync_remote_watch(registry, std::nullopt).value(), false);

  // Deleting removes every trace of c, its local watch included.
  ASSERT_TRUE(delete_sync_rule(registry, "c"));
  EXPECT_EQ(dropped(local_seen), 1) << "the local watch of the deleted rule";
  registry.locked([](SyncRuleState& state) {
    EXPECT_FALSE(state.remote_watches.contains("c"));
    EXPECT_FALSE(state.records.contains("c"));
    EXPECT_FALSE(state.runtimes.contains("c"));
    EXPECT_FALSE(state.next_due.contains("c"));
  });
  fs::remove(journal());
  // Deleting an unknown id succeeds and still writes the journal.
  ASSERT_TRUE(delete_sync_rule(registry, "never-was"));
  EXPECT_TRUE(fs::exists(journal())) << "written even when nothing was removed";
}

TEST_F(SyncRuleStoreTest, AnAllowanceToDeleteWaitsForTheNextRunAndGoesWithAnEditOrDelete) {
  Rule rule = valid_rule("a", "/l/a", "/r/a");
  save_ok(rule);
  const auto allowance = [&] {
    return registry.locked([](SyncRuleState& state) { return state.confirmed_deletes; });
  };
  // A scan with a count records an allowance to delete that many; a later scan without a count
  // keeps it.
  ASSERT_TRUE(scan_sync_rule(registry, "a", 3));
  ASSERT_TRUE(scan_sync_rule(registry, "a"));
  EXPECT_EQ(allowance(), (std::map<std::string, std::uint64_t>{{"a", 3}}))
      << "a plain scan keeps it";

  rule.enabled = false;
  // Any save of the rule drops the allowance, since it was given for the rule as it was.
  save_ok(rule);
  EXPECT_TRUE(allowance().empty()) << "given for the rule as it was";
  // Scanning a disabled rule is refused and records nothing.
  EXPECT_FALSE(scan_sync_rule(registry, "a", 3));
  EXPECT_TRUE(allowance().empty()) << "a disabled rule takes none";

  rule.enabled = true;
  save_ok(rule);
  ASSERT_TRUE(scan_sync_rule(registry, "a", 2));
  // Deleting the rule also drops its allowance.
  ASSERT_TRUE(delete_sync_rule(registry, "a"));
  EXPECT_TRUE(allowance().empty());
}

TEST_F(SyncRuleStoreTest, MarkScanningSkipsRulesThatAreStopping) {
  save_ok(valid_rule("a", "/l/a", "/r/a"));
  save_ok(valid_rule("b", "/l/b", "/r/b"));
  registry.locked([](SyncRuleState& state) {
    state.pausing.insert("b");
    state.runtimes.at("a").error = "old";
  });
  // The unprefixed owner is ignored and pausing b stays "waiting"; only a moves to "scanning",
  // losing its old error.
  registry.mark_rule_scanning("sync-rule:a");
  registry.mark_rule_scanning("sync-rule:b");
  registry.mark_rule_scanning("cmp-1");
  EXPECT_EQ(snapshot("a").status, "scanning");
  EXPECT_EQ(snapshot("a").error, std::nullopt);
  EXPECT_EQ(snapshot("b").status, "waiting");
}

}  // namespace
}  // namespace ombrel::sync
