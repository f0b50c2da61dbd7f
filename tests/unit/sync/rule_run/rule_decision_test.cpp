/*
 * Tests the rule's decisions: how file identities compare, what decide_rule_paths plans for one
 * path under each mode, conflict policy and deletion switch, and how the baseline changes as it
 * walks. A path ends up as one upload, one download, a failed conflict result, a skipped result
 * for an unsupported entry, or nothing. The baseline records paths left equal on both sides and
 * drops paths gone from both, while a conflicted path keeps its old entry.
 */
#include "sync/rule_run/rule_decision.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/sync/rules/rule_test_support.hpp"

namespace ombrel::sync {
namespace {

using testing::valid_rule;
using Entry = std::optional<Identity>;

// Helpers for identities of each kind; the link's size and time are fixed.
Identity file(std::uint64_t size, std::uint64_t modified, std::uint64_t nanos = 0) {
  return Identity{"file", size, modified, nanos};
}
Identity folder(std::uint64_t modified) { return Identity{"dir", 0, modified, 0}; }
Identity link() { return Identity{"symlink", 7, 100, 0}; }

// Matching the baseline is strict and compares times down to the nanosecond, yet treats two
// unknown times or two links as matching. Equality across sides ignores nanoseconds but treats
// unknown times and links as unequal. Folders match in both checks whatever their times.
TEST(RuleIdentityTest, MatchesBaselineAndEqualityAcrossSides) {
  struct Case {
    const char* name;
    Entry a;
    Entry b;
    bool matches_baseline;
    bool equal_across_sides;
  };
  const std::vector<Case> cases = {
      {"both absent", std::nullopt, std::nullopt, true, true},
      {"one absent", file(1, 10), std::nullopt, false, false},
      {"other absent", std::nullopt, file(1, 10), false, false},
      {"same file", file(1, 10, 5), file(1, 10, 5), true, true},
      {"nanoseconds differ", file(1, 10, 5), file(1, 10, 6), false, true},
      {"seconds differ", file(1, 10), file(1, 11), false, false},
      {"sizes differ", file(1, 10), file(2, 10), false, false},
      {"unknown time", Identity{"file", 1, std::nullopt, std::nullopt},
       Identity{"file", 1, std::nullopt, std::nullopt}, true, false},
      {"folders of other times", folder(10), folder(99), true, true},
      {"folder and file", folder(10), file(0, 10), false, false},
      {"two links", link(), link(), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(identity_matches_baseline(c.a, c.b), c.matches_baseline);
    EXPECT_EQ(identities_equal(c.a, c.b), c.equal_across_sides);
  }
}

// What a rule does with one path, given its mode, policy and deletion switch.
struct Row {
  const char* name;
  std::string mode;
  std::string policy;
  bool propagate;
  Entry local;
  Entry remote;
  std::optional<Baseline> base;
  std::string expected;  // "up:<action>", "down:<action>", "conflict", "skipped" or "same"
};

std::string decide(const Row& row, RunBaseline& baseline) {
  Rule rule = valid_rule("r");
  rule.mode = row.mode;
  rule.conflict_policy = row.policy;
  rule.propagate_deletes = row.propagate;
  Inventory local;
  Inventory remote;
  if (row.local) local["p"] = *row.local;
  if (row.remote) remote["p"] = *row.remote;
  if (row.base) baseline.paths["p"] = *row.base;
  const BaselineMap before = baseline.paths;
  const RuleDecision decision = decide_rule_paths(rule, local, remote, baseline);
  EXPECT_EQ(baseline.changed, baseline.paths != before);
  EXPECT_LE(decision.uploads.size() + decision.downloads.size() + decision.results.size(), 1u);
  if (!decision.uploads.empty()) return "up:" + decision.uploads[0].action;
  if (!decision.downloads.empty()) return "down:" + decision.downloads[0].action;
  if (decision.results.empty()) return "same";
  const PathResult& result = decision.results[0];
  // A result for a path on its own never carries a target.
  EXPECT_EQ(result.target, std::nullopt);
  // A skipped result must carry the unsupported-entry message; any other result must be a failed
  // conflict.
  if (result.outcome == "skipped") {
    EXPECT_EQ(result.message, std::string(kRuleUnsupportedEntry));
    return "skipped";
  }
  EXPECT_EQ(result.outcome, "failed");
  EXPECT_EQ(result.message, std::string(kRuleConflict));
  return "conflict";
}

TEST(RuleDecisionTest, EachRowWinnerModeAndDeletionSwitch) {
  const Identity old_file = file(3, 100);
  const Identity edited = file(4, 200);
  const Baseline synced{old_file, old_file};
  // Notable rows: equal files that differ only in nanoseconds need nothing. A link is skipped even
  // with a winning policy. A local delete with deletes off is a conflict. In upload mode a
  // remote-only file is a conflict even under remote policy. In download mode a local delete under
  // remote policy downloads the file again.
  const std::vector<Row> rows = {
      // Never synchronised.
      {"local only", "both", "manual", false, old_file, std::nullopt, std::nullopt, "up:changed"},
      {"remote folder only", "both", "manual", false, std::nullopt, folder(5), std::nullopt,
       "down:mkdir"},
      {"local folder only", "both", "manual", true, folder(5), std::nullopt, std::nullopt,
       "up:mkdir"},
      {"equal on both, no baseline", "both", "manual", false, old_file, file(3, 100, 999),
       std::nullopt, "same"},
      {"differ on both, manual", "both", "manual", false, old_file, edited, std::nullopt,
       "conflict"},
      {"differ on both, local wins", "both", "local", false, old_file, edited, std::nullopt,
       "up:changed"},
      {"differ on both, remote wins", "both", "remote", false, old_file, edited, std::nullopt,
       "down:changed"},
      {"folder against file", "both", "local", false, folder(1), old_file, std::nullopt,
       "conflict"},
      {"link on one side", "both", "local", true, link(), old_file, synced, "skipped"},
      // Synchronised before.
      {"nothing changed", "both", "manual", false, old_file, old_file, synced, "same"},
      {"local edit", "both", "manual", false, edited, old_file, synced, "up:changed"},
      {"remote edit", "both", "manual", false, old_file, edited, synced, "down:changed"},
      {"both edited, manual", "both", "manual", false, edited, edited, synced, "conflict"},
      {"both edited, remote", "both", "remote", false, edited, file(9, 300), synced,
       "down:changed"},
      {"local delete, deletes on", "both", "manual", true, std::nullopt, old_file, synced,
       "up:delete"},
      {"local delete, deletes off", "both", "manual", false, std::nullopt, old_file, synced,
       "conflict"},
      {"remote delete, deletes on", "both", "manual", true, old_file, std::nullopt, synced,
       "down:delete"},
      {"deleted on both sides", "both", "manual", true, std::nullopt, std::nullopt, synced, "same"},
      {"folders with new times", "both", "manual", true, folder(50), folder(60),
       Baseline{folder(1), folder(2)}, "same"},
      // One-way modes.
      {"upload, remote edit, manual", "upload", "manual", false, old_file, edited, synced,
       "conflict"},
      {"upload, remote edit, local policy", "upload", "local", false, old_file, edited, synced,
       "up:changed"},
      {"upload, remote-only new file", "upload", "remote", false, std::nullopt, edited,
       std::nullopt, "conflict"},
      {"upload, local edit", "upload", "manual", false, edited, old_file, synced, "up:changed"},
      {"download, local delete, remote policy", "download", "remote", true, std::nullopt, old_file,
       synced, "down:changed"},
      {"download, local edit, manual", "download", "manual", true, edited, old_file, synced,
       "conflict"},
      {"download, remote delete", "download", "manual", true, old_file, std::nullopt, synced,
       "down:delete"},
  };
  // Each row starts from an empty baseline, so only its own base entry is present.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunBaseline baseline;
    EXPECT_EQ(decide(row, baseline), row.expected);
  }
}

// "a" differs only in nanoseconds and is recorded with the remote identity. Folder "d" is recorded
// with both new times. "d/new.bin" uploads with its size of 70. "k" was edited on both sides, so
// it conflicts and keeps its old entry. "gone" is absent on both sides and is dropped.
TEST(RuleDecisionTest, BaselineFollowsOnlyUnchangedPathsAndChangesCarryTheirSource) {
  Rule rule = valid_rule("r");
  rule.conflict_policy = "manual";
  const Identity same = file(3, 100);
  Inventory local{{"a", same}, {"d", folder(1)}, {"d/new.bin", file(70, 5)}, {"k", file(1, 1)}};
  Inventory remote{{"a", file(3, 100, 42)}, {"d", folder(2)}, {"k", file(2, 2)}};
  RunBaseline baseline{{{"gone", Baseline{same, same}}, {"k", Baseline{same, same}}}};
  const RuleDecision decision = decide_rule_paths(rule, local, remote, baseline);

  EXPECT_EQ(decision.uploads, (std::vector<Change>{{"d/new.bin", "changed", 70, false}}));
  EXPECT_TRUE(decision.downloads.empty());
  ASSERT_EQ(decision.results.size(), 1u);
  EXPECT_EQ(decision.results[0].path, "k") << "both sides edited";
  EXPECT_TRUE(baseline.changed);
  EXPECT_EQ(baseline.paths, (BaselineMap{{"a", Baseline{same, file(3, 100, 42)}},
                                         {"d", Baseline{folder(1), folder(2)}},
                                         {"k", Baseline{same, same}}}))
      << "equal paths recorded, a path gone on both sides dropped, a conflict left alone";
}

// The decision walks the baseline and both inventories side by side and settles baseline
// entries as it goes: entries dropped back to back, one kept between them, one added after
// them, and a name that sorts between a folder and its contents ("a-x").
TEST(RuleDecisionTest, SettlesEveryBaselineEntryWhileWalkingAllThreeInOrder) {
  Rule rule = valid_rule("r");
  // With deletes on, a missing remote "a/1" whose local copy matches the baseline becomes a local
  // deletion.
  rule.propagate_deletes = true;
  const Identity same = file(3, 100);
  const Baseline synced{same, same};
  Inventory local{{"a-x", same}, {"a/1", same}, {"b", same}};
  Inventory remote{{"a-x", same}, {"b", same}};
  RunBaseline baseline{{{"a", Baseline{folder(1), folder(1)}},
                        {"a/0", synced},
                        {"a/1", synced},
                        {"a/2", synced},
                        {"a/3", synced},
                        {"c", synced}}};
  const RuleDecision decision = decide_rule_paths(rule, local, remote, baseline);

  // The download carries the deleted file's baseline size of 3.
  EXPECT_EQ(decision.downloads, (std::vector<Change>{{"a/1", "delete", 3, false}}));
  EXPECT_TRUE(decision.uploads.empty());
  EXPECT_TRUE(decision.results.empty());
  // "a-x" sorts before "a/" because '-' comes before '/'. The walk must still drop "a", "a/0",
  // "a/2", "a/3" and "c", keep "a/1" pending its delete, and add "a-x" and "b".
  EXPECT_EQ(baseline.paths, (BaselineMap{{"a-x", synced}, {"a/1", synced}, {"b", synced}}));
}

}  // namespace
}  // namespace ombrel::sync
