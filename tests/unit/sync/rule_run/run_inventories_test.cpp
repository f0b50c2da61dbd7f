/*
 * Tests RunInventories. take() borrows the local inventory and either the remote inventory kept in
 * a watch state (through a pointer) or, when that pointer is null, a listing passed by value. It
 * also takes the local scan's skipped records. The run works on copies with excluded paths
 * removed, and give_back() restores the borrowed inventories unchanged, even while share_local()
 * still hands a plan the local side. holds_excluded_paths decides whether an inventory has
 * anything to drop.
 */
#include "sync/rule_run/run_inventories.hpp"

#include <gtest/gtest.h>

#include "sync/exclusion_rules.hpp"

namespace ombrel::sync {
namespace {

// A file and a folder identity used as inventory values.
const Identity kFile{"file", 1, 100, 0};
const Identity kFolder{"dir", 0, 100, 0};

TEST(RunInventoriesTest, LentInventoriesComeBackWholeAlsoWhileAPlanStillSharesThem) {
  const Inventory local{{"a", kFile}, {"d", kFolder}, {"d/b", kFile}};
  const Inventory remote{{"a", kFile}};
  for (const bool plan_kept : {false, true}) {
    SCOPED_TRACE(plan_kept ? "a plan still holds the local side" : "no plan left");
    Inventory kept_local = local;
    Inventory kept_remote = remote;
    RunInventories run;
    // With a remote pointer given, the listing passed third is not used.
    run.take(kept_local, &kept_remote, Inventory{{"never", kFile}}, {});
    EXPECT_EQ(run.local(), local);
    EXPECT_EQ(run.remote(), remote) << "the state's listing, not the unused one";
    // The shared local inventory may outlive give_back. Both the plan's copy and the restored
    // original must stay whole.
    SharedInventory plan = plan_kept ? run.share_local() : nullptr;
    run.give_back();
    EXPECT_EQ(kept_local, local);
    EXPECT_EQ(kept_remote, remote);
    if (plan) {
      EXPECT_EQ(*plan, local);
    }
  }
}

// A path the local scan excluded is dropped from what the run decides on (also below it
// and from the other side), never from what the watch states keep.
TEST(RunInventoriesTest, ExcludedPathsAreDroppedFromCopiesOnly) {
  const Inventory local{{"a", kFile}};
  const Inventory remote{{"a", kFile}, {"build", kFolder}, {"build/x", kFile}, {"build-1", kFile}};
  const std::vector<PathResult> skipped{excluded_path_record("build")};
  Inventory kept_local = local;
  Inventory kept_remote = remote;
  RunInventories run;
  run.take(kept_local, &kept_remote, {}, skipped);
  EXPECT_EQ(run.local(), local);
  // "build" and "build/x" are dropped, but "build-1" stays because it only shares a prefix.
  EXPECT_EQ(run.remote(), (Inventory{{"a", kFile}, {"build-1", kFile}}));
  EXPECT_EQ(kept_remote, remote) << "untouched while the run holds its copies";
  run.give_back();
  EXPECT_EQ(kept_local, local);
  EXPECT_EQ(kept_remote, remote);

  // A listing no state keeps is the run's own: dropped from in place.
  RunInventories listed;
  // With no kept remote, the passed listing is the run's own and is filtered.
  listed.take(kept_local, nullptr, remote, skipped);
  EXPECT_EQ(listed.remote(), (Inventory{{"a", kFile}, {"build-1", kFile}}));
}

TEST(RunInventoriesTest, HoldsExcludedPathsOnlyForTheExcludedPathOrBelowIt) {
  const std::vector<PathResult> skipped{excluded_path_record("build"),
                                        PathResult{"link", std::nullopt, "skipped", "other"}};
  // "buildx/y" starts with the excluded name but is not below "build/".
  EXPECT_FALSE(holds_excluded_paths(Inventory{{"build-1", kFile}, {"buildx/y", kFile}}, skipped));
  // Only records made by excluded_path_record count. A skip with another reason does not.
  EXPECT_FALSE(holds_excluded_paths(Inventory{{"link", kFile}}, skipped))
      << "skipped for another reason";
  EXPECT_TRUE(holds_excluded_paths(Inventory{{"build", kFile}}, skipped));
  // One path below the excluded folder is enough, even next to an unrelated one.
  EXPECT_TRUE(holds_excluded_paths(Inventory{{"build-1", kFile}, {"build/a/b", kFile}}, skipped));
}

}  // namespace
}  // namespace ombrel::sync
