/*
 * Tests rule_deletion_halt, which looks at a rule's planned deletions before any is done and
 * returns either a halt message or nullopt. It counts only files that the baseline records on the
 * side that would lose them, leaving folders out. In these cases, 3 of 4 halts while 1 or 2 of 4
 * do not. A confirmed count equal to the number to delete lets the deletions through, while a
 * smaller count still halts. An empty source root halts any deletion it would send across, even of
 * a folder counted as 0 files.
 */
#include "sync/rule_run/deletion_guard.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ombrel::sync {
namespace {

// Identical on both sides, so each baseline entry reads as in step; the folder identity has size
// 0.
const Identity kSyncedFile{"file", 1, 10, 0};
const Identity kSyncedFolder{"dir", 0, 10, 0};

// The fields are the path, the action "delete", size 0, and whether the path is a folder.
Change deletion_of(std::string path, bool directory = false) {
  return Change{std::move(path), "delete", 0, directory};
}

TEST(RuleDeletionHaltTest, HaltsOnMostKnownFilesOrAnEmptySourceUnlessAllowed) {
  // Four files in step on both sides, and a folder the file count leaves out.
  BaselineMap baseline;
  // The file total is 4, because it includes "d/e" but not the folder "d".
  for (const char* path : {"a", "b", "c", "d/e"})
    baseline[path] = Baseline{kSyncedFile, kSyncedFile};
  baseline["d"] = Baseline{kSyncedFolder, kSyncedFolder};
  // Both sides keep one file that the baseline does not know, so neither root is empty unless a
  // case empties it.
  const Inventory one_new_file{{"new.txt", kSyncedFile}};
  // As uploads these delete on the remote side; as downloads, like "from the server", they delete
  // on the local side.
  const std::vector<Change> three = {deletion_of("a"), deletion_of("b"), deletion_of("c")};
  struct Case {
    const char* name;
    std::vector<Change> uploads;
    std::vector<Change> downloads;
    Inventory local;
    Inventory remote;
    std::optional<std::uint64_t> confirmed;
    std::optional<std::string> halt;
  };
  const std::string three_remote =
      "sync halted: would delete 3 of 4 files on the remote side; nothing was deleted";
  const std::vector<Case> cases = {
      {"one file", {deletion_of("a")}, {}, one_new_file, one_new_file, std::nullopt, std::nullopt},
      {"half",
       {deletion_of("a"), deletion_of("b")},
       {},
       one_new_file,
       one_new_file,
       std::nullopt,
       std::nullopt},
      {"wiped and one file added",
       three,
       {},
       one_new_file,
       one_new_file,
       std::nullopt,
       three_remote},
      {"allowed fewer", three, {}, one_new_file, one_new_file, 2, three_remote},
      {"allowed", three, {}, one_new_file, one_new_file, 3, std::nullopt},
      {"from the server",
       {},
       three,
       one_new_file,
       one_new_file,
       std::nullopt,
       "sync halted: would delete 3 of 4 files on the local side; nothing was deleted"},
      {"emptied local root, one file",
       {deletion_of("a")},
       {},
       {},
       one_new_file,
       std::nullopt,
       "sync halted: local root is empty; would delete 1 of 4 files on the remote side; "
       "nothing was deleted"},
      {"emptied remote root, a folder",
       {},
       {deletion_of("d", true)},
       one_new_file,
       {},
       std::nullopt,
       "sync halted: remote root is empty; would delete 0 of 4 files on the local side; "
       "nothing was deleted"},
      {"emptied root allowed", {deletion_of("a")}, {}, {}, one_new_file, 1, std::nullopt},
      {"empty root without deletes", {}, {}, {}, {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The third member, the per-path results, plays no part in the halt.
    const RuleDecision decision{c.uploads, c.downloads, {}};
    EXPECT_EQ(rule_deletion_halt(decision, c.local, c.remote, baseline, c.confirmed), c.halt);
  }
}

TEST(RuleDeletionHaltTest, CountsOnlyTheFilesTheBaselineKnowsOnTheLosingSide) {
  // Ten remote files the baseline never recorded do not dilute the count: 2 of 3 halts.
  BaselineMap baseline;
  // "only-local" has no remote identity, so it does not count toward the remote total: a, b and c
  // make 3.
  for (const char* path : {"a", "b", "c"}) baseline[path] = Baseline{kSyncedFile, kSyncedFile};
  baseline["only-local"] = Baseline{kSyncedFile, std::nullopt};
  Inventory remote;
  // These remote files have no baseline entry, so the total stays 3 instead of 13.
  for (int i = 0; i < 10; ++i) remote["unsynced-" + std::to_string(i)] = kSyncedFile;
  const RuleDecision decision{{deletion_of("a"), deletion_of("b")}, {}, {}};
  EXPECT_EQ(rule_deletion_halt(decision, {{"c", kSyncedFile}}, remote, baseline, std::nullopt),
            "sync halted: would delete 2 of 3 files on the remote side; nothing was deleted");
}

}  // namespace
}  // namespace ombrel::sync
