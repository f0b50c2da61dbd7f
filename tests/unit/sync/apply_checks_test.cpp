// What an apply refuses before it touches either side, the order its rows run in, and how
// often it reports them.

#include "sync/apply_checks.hpp"

#include <gtest/gtest.h>

#include "sync/apply_progress.hpp"
#include "tests/unit/transfers/transfer_test_support.hpp"

namespace ombrel::sync {
namespace {

// The third field is left at 0 in every row; directory marks folder rows such as mkdir or a folder
// delete.
Change row(std::string path, std::string action, bool directory = false) {
  return Change{std::move(path), std::move(action), 0, directory};
}

// Mirror and verify_on_apply default to on; check_mass_deletion only checks plans where
// verify_on_apply is set, as the "a rule's plan" case shows.
SyncPlan plan_of(std::vector<Change> changes, bool mirror = true) {
  SyncPlan plan;
  plan.request.local_path = "/home/me/docs";
  plan.request.remote_path = "/srv/docs";
  plan.request.mirror = mirror;
  plan.changes = std::move(changes);
  plan.verify_on_apply = true;
  return plan;
}

TEST(ApplyChecksTest, SelectionRefusalsInTheirOrder) {
  const SyncPlan plan = plan_of({row("a", "mkdir", true), row("a/f", "new"), row("old", "delete"),
                                 row("same", "unchanged"), row("link", "skipped")});
  struct Case {
    std::vector<Change> extra;
    std::vector<std::string> selected;
    bool allow_deletes;
    std::optional<std::string_view> error;
  };
  // An empty selection passes. Selecting a delete row needs allow_deletes. Selecting an unchanged
  // row, a skipped row or an absent path is a mismatch. A blocked row is checked first, so it wins
  // even over a mismatch or a missing delete confirmation.
  const std::vector<Case> cases = {
      {{}, {}, false, std::nullopt},
      {{}, {"a", "a/f", "a"}, false, std::nullopt},  // a path selected twice counts once
      {{}, {"a", "old"}, true, std::nullopt},
      {{}, {"a", "old"}, false, kDeletesNeedConfirmation},
      {{}, {"same"}, true, kSelectionMismatch},
      {{}, {"link"}, true, kSelectionMismatch},
      {{}, {"nowhere"}, true, kSelectionMismatch},
      // A type conflict anywhere refuses the plan, selected or not, before the selection.
      {{row("clash", "blocked")}, {"a"}, true, kResolveTypeConflicts},
      {{row("clash", "blocked")}, {"nowhere"}, false, kResolveTypeConflicts},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case copies the five base rows, so extra rows added by one case never reach the next.
    SyncPlan tried = plan;
    tried.changes.insert(tried.changes.end(), cases[i].extra.begin(), cases[i].extra.end());
    auto checked = check_plan_selection(tried, cases[i].selected, cases[i].allow_deletes);
    if (cases[i].error) {
      ASSERT_FALSE(checked) << i;
      EXPECT_EQ(checked.error(), *cases[i].error) << i;
    } else {
      EXPECT_TRUE(checked) << i << ": " << checked.error();
    }
  }
}

TEST(ApplyChecksTest, MirrorPlansMayNotTargetAFilesystemRoot) {
  struct Case {
    std::string local;
    std::string remote;
    bool mirror;
    bool refused;
  };
  // Runs of slashes still count as the root. "/home" and "/srv" pass because they are not the root
  // itself, and a non-mirror plan may use "/" on both sides.
  const std::vector<Case> cases = {
      {"/home/me/docs", "/srv/docs", true, false},
      {"/home/me/docs", "/", true, true},
      {"/home/me/docs", "///", true, true},
      {"/", "/srv/docs", true, true},
      {"/home", "/srv", true, false},
      {"/", "/", false, false},
  };
  for (const Case& c : cases) {
    SyncPlan plan = plan_of({}, c.mirror);
    plan.request.local_path = c.local;
    plan.request.remote_path = c.remote;
    auto checked = check_mirror_roots(plan);
    EXPECT_EQ(!checked, c.refused) << c.local << " " << c.remote;
    if (!checked) {
      EXPECT_EQ(checked.error(), kMirrorFilesystemRoot);
    }
  }
}

TEST(ApplyChecksTest, AMirrorOfMostTargetFilesNeedsTheCountConfirmed) {
  const Identity file{"file", 3, 10, std::nullopt};
  const Identity folder{"dir", 0, 10, std::nullopt};
  // Four files on the target, one of them in a folder that goes too; the folder is no file.
  const Inventory target{{"a", file}, {"b", file}, {"c", file}, {"d", folder}, {"d/e", file}};
  using transfers::TransferDirection;
  struct Case {
    const char* name;
    std::vector<std::string> selected;
    std::optional<std::uint64_t> confirmed;
    TransferDirection direction = TransferDirection::kUpload;
    bool verify_on_apply = true;
    std::optional<std::string_view> error = std::nullopt;
  };
  const std::string_view three_of_four =
      "sync halted: would delete 3 of 4 files on the remote side; nothing was deleted";
  // Only files in the target inventory are counted: a, b, c and d/e make 4, while the folder d is
  // not a file. Two of four passes as half, but three of four is refused unless the confirmed
  // count equals 3; a confirmation of 2 does not cover it. The "n" row is a new file, not a
  // delete, so it adds nothing.
  const std::vector<Case> cases = {
      {"one file", {"a", "n"}, std::nullopt},
      {"half of them", {"a", "b"}, std::nullopt},
      {"more than half",
       {"a", "b", "c"},
       std::nullopt,
       TransferDirection::kUpload,
       true,
       three_of_four},
      {"confirmed for fewer", {"a", "b", "c"}, 2, TransferDirection::kUpload, true, three_of_four},
      {"confirmed", {"a", "b", "c"}, 3},
      {"all, folder not counted",
       {"a", "b", "c", "d", "d/e"},
       std::nullopt,
       TransferDirection::kUpload,
       true,
       "sync halted: would delete 4 of 4 files on the remote side; nothing was deleted"},
      {"into the local side",
       {"a", "b", "c"},
       std::nullopt,
       TransferDirection::kDownload,
       true,
       "sync halted: would delete 3 of 4 files on the local side; nothing was deleted"},
      {"a rule's plan", {"a", "b", "c"}, std::nullopt, TransferDirection::kUpload, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SyncPlan plan = plan_of({row("a", "delete"), row("b", "delete"), row("c", "delete"),
                             row("d", "delete", true), row("d/e", "delete"), row("n", "new")});
    plan.request.direction = c.direction;
    plan.verify_on_apply = c.verify_on_apply;
    const bool upload = c.direction == TransferDirection::kUpload;
    // Direction picks which inventory is the target: an upload deletes on the remote side and a
    // download on the local side, which the refusal message names.
    plan.local = share_inventory(upload ? Inventory{{"n", file}} : target);
    plan.remote = share_inventory(upload ? target : Inventory{{"n", file}});
    auto checked = check_mass_deletion(plan, c.selected, c.confirmed);
    if (c.error) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.error);
    } else {
      EXPECT_TRUE(checked) << checked.error();
    }
  }
  // A single file is never a mass deletion, even when it is all the target holds.
  SyncPlan single = plan_of({row("a", "delete")});
  single.local = share_inventory({});
  single.remote = share_inventory({{"a", file}});
  // Here 1 of 1 files is all the target holds, yet the check still passes.
  EXPECT_TRUE(check_mass_deletion(single, {"a"}, std::nullopt));
}

TEST(ApplyChecksTest, RowsRunParentsFirstAndDeletesDeepestFirst) {
  const SyncPlan plan =
      plan_of({row("a", "mkdir", true), row("a/b", "mkdir", true), row("a/b/f", "new"),
               row("m", "changed"), row("not-chosen", "new"), row("x", "delete", true),
               row("x/y", "delete", true), row("x/y/z", "delete"), row("y", "delete")});
  // The selection's order does not matter, only the plan's and the depth.
  const auto rows =
      ordered_selected_rows(plan, {"x", "y", "x/y/z", "a/b/f", "x/y", "m", "a/b", "a"});
  std::vector<std::string> paths;
  for (const Change& c : rows) paths.push_back(c.path);
  // Non-delete rows run shallowest first and keep plan order within a depth: a and m at depth 1,
  // then a/b, then a/b/f. Deletes follow deepest first: x/y/z, x/y, then x before y, in plan
  // order. The unselected row is dropped.
  EXPECT_EQ(paths, (std::vector<std::string>{"a", "m", "a/b", "a/b/f", "x/y/z", "x/y", "x", "y"}));
}

TEST(ApplyProgressTest, FolderAndDeleteRowsReportAtMostEvery100Ms) {
  transfers::testing::RecordingSink events;
  auto clock = std::make_shared<transfers::testing::FakeClock>();
  const auto rows_reported = [&](const std::vector<std::pair<std::string, int>>& rows) {
    events.clear();
    ApplyProgress progress(events, "op", rows.size(), [&] { return clock->now(); });
    for (std::size_t i = 0; i < rows.size(); ++i) {
      progress.row_starts(i, row("p" + std::to_string(i), rows[i].first));
      clock->advance(std::chrono::milliseconds(rows[i].second));
    }
    std::vector<std::uint64_t> reported;
    for (const Json& record : events.named("sync://progress")) {
      reported.push_back(record["completed"].get<std::uint64_t>());
    }
    return reported;
  };
  // 1,000 folders within 100 ms: the first and the last only.
  std::vector<std::pair<std::string, int>> folders(1000, {"mkdir", 0});
  EXPECT_EQ(rows_reported(folders), (std::vector<std::uint64_t>{0, 999}));
  // Each report restarts the interval; file rows always report.
  EXPECT_EQ(rows_reported({{"delete", 60},
                           {"delete", 60},
                           {"delete", 30},
                           {"new", 0},
                           {"mkdir", 99},
                           {"mkdir", 1},
                           {"mkdir", 0},
                           {"mkdir", 0}}),
            (std::vector<std::uint64_t>{0, 2, 3, 6, 7}));

  events.clear();
  ApplyProgress progress(events, "op-1", 2, [&] { return clock->now(); });
  progress.row_starts(0, row("a/b", "new"));
  // completed holds the index of the starting row, so the first row reports 0 of 2 together with
  // its path.
  EXPECT_EQ(events.named("sync://progress").front().dump(),
            R"({"phase":"apply","opId":"op-1","completed":0,"total":2,"path":"a/b"})");
}

}  // namespace
}  // namespace ombrel::sync
