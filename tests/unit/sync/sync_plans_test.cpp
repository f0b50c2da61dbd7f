/*
 * Tests how a path is classified between a source and a target inventory, how the change rows are
 * ordered and written as JSON, and the plan store that holds prepared plans for a limited time.
 * Classification is checked one row at a time on a single path "p". The store runs on a
 * ManualClock that the test moves by hand, so the exact instants of expiry and eviction can be
 * reached.
 */
#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

#include "sync/change_classification.hpp"
#include "sync/plan_store.hpp"

namespace ombrel::sync {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Builds a file identity; modified and nanos may be absent, to test how missing times compare.
Identity file(std::uint64_t size, std::optional<std::uint64_t> modified,
              std::optional<std::uint64_t> nanos = std::nullopt) {
  return Identity{"file", size, modified, nanos};
}
const Identity kDir{"dir", 0, 5, 5'000'000'000};
const Identity kLink{"symlink", 7, 5, std::nullopt};
const Identity kOther{"other", 0, 5, std::nullopt};

// One classification case: the identity on each side (absent means that side lacks the path),
// whether deletes are mirrored, and the expected action, size and directory flag.
struct Row {
  std::optional<Identity> source;
  std::optional<Identity> target;
  bool mirror;
  std::string action;
  std::uint64_t size;
  bool directory;
};

TEST(ChangeClassificationTest, FirstMatchingRowDecides) {
  // The rows show the rules. A dir facing a file blocks. A symlink or other kind is skipped. A
  // path only in the target is deleted only when mirroring. Two dirs are unchanged whatever their
  // sizes and times. Files compare size and whole-second time, and a missing time means changed.
  // The size comes from the source, or from the target when the source lacks the path.
  const std::vector<Row> rows = {
      {kDir, file(3, 1), false, "blocked", 0, true},
      {file(3, 1), kDir, false, "blocked", 3, false},
      {kLink, file(7, 5), false, "blocked", 7, false},
      {kLink, std::nullopt, false, "skipped", 7, false},
      {kOther, std::nullopt, true, "skipped", 0, false},
      {kLink, kLink, true, "skipped", 7, false},
      {kDir, std::nullopt, false, "mkdir", 0, true},
      {file(9, 1), std::nullopt, false, "new", 9, false},
      {std::nullopt, kLink, true, "skipped", 7, false},
      {std::nullopt, file(4, 1), true, "delete", 4, false},
      {std::nullopt, kDir, true, "delete", 0, true},
      {std::nullopt, file(4, 1), false, "skipped", 4, false},
      {std::nullopt, kDir, false, "skipped", 0, true},
      {kDir, Identity{"dir", 4096, 99, 1}, false, "unchanged", 0, true},
      // Whole seconds only: 10:00:00.2 and 10:00:00.9 are the same second.
      {file(5, 36000, 36000'200'000'000), file(5, 36000, 36000'900'000'000), false, "unchanged", 5,
       false},
      {file(5, 36000), file(5, 36001), false, "changed", 5, false},
      {file(5, 36000), file(6, 36000), false, "changed", 5, false},
      {file(5, 36000), file(5, std::nullopt), false, "changed", 5, false},
      {file(5, std::nullopt), file(5, std::nullopt), false, "changed", 5, false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    Inventory source, target;
    // An absent side leaves its inventory empty, so only "p" is ever compared.
    if (row.source) source["p"] = *row.source;
    if (row.target) target["p"] = *row.target;
    EXPECT_EQ(classify_change("p", source, target, row.mirror),
              (Change{"p", row.action, row.size, row.directory}))
        << "row " << i;
  }
}

TEST(ChangeClassificationTest, RowsCoverTheUnionInByteOrder) {
  // "B" sorts before "a" because upper-case letters come first in byte order, and the name
  // starting with a byte above 0x7f sorts last.
  const Inventory source = {{"a", kDir}, {"a/x", file(1, 1)}, {"\xc3\xa9", file(1, 1)}};
  const Inventory target = {{"B", file(2, 2)}, {"a", kDir}, {"a/x", file(1, 1)}};
  std::vector<std::string> paths;
  for (const Change& change : classify_changes(source, target, true)) paths.push_back(change.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"B", "a", "a/x", "\xc3\xa9"}));
}

TEST(ChangeClassificationTest, SortKeyMakesFoldersFirstAndDeletesDeepestFirst) {
  std::vector<Change> rows = {{"x", "delete", 0, true},
                              {"a/b/c", "delete", 0, false},
                              {"a", "new", 0, false},
                              {"a/b", "mkdir", 0, true}};
  // stable_sort keeps equal keys in input order. The expected order puts the new and mkdir rows
  // first and the deeper delete a/b/c before x.
  std::stable_sort(rows.begin(), rows.end(), [](const Change& l, const Change& r) {
    return sync_action_sort_key(l) < sync_action_sort_key(r);
  });
  std::vector<std::string> order;
  for (const Change& row : rows) order.push_back(row.path);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a/b", "a/b/c", "x"}));
}

TEST(ChangeClassificationTest, ComparisonTextKeepsItsKeyOrder) {
  // Keys come out in insertion order (planId, changes, skipped), and the skipped row keeps its
  // null target.
  const JsonText reply =
      comparison_text("id", {{"a", "new", 3, false}, {"b", "mkdir", 0, true}},
                      {PathResult{"b", std::nullopt, "skipped", "excluded by rule"}});
  EXPECT_EQ(
      reply.text,
      R"({"planId":"id","changes":[{"path":"a","action":"new","size":3,"directory":false},)"
      R"({"path":"b","action":"mkdir","size":0,"directory":true}],)"
      R"("skipped":[{"path":"b","target":null,"outcome":"skipped","message":"excluded by rule"}]})");
}

// The text is written without the JSON library's document; paths that need escaping, and
// bytes that are not UTF-8, come out as the library writes them.
TEST(ChangeClassificationTest, ComparisonTextIsTheLibrarysDumpOfTheSameDocument) {
  // Rows chosen to need escaping: quotes, a backslash, control characters, bytes that are not
  // UTF-8, the largest u64 and an empty path.
  const std::vector<Change> rows = {{"q\"uote/back\\slash", "changed", 18446744073709551615u, false},
                                    {"tab\tnew\nline\x01\x7f", "skipped", 1, false},
                                    {"caf\xc3\xa9/\xe2\x80\x8b/\xff\xfe", "delete", 7, true},
                                    {"", "unchanged", 0, false}};
  // Builds the same document through the library, so its lossy dump is the expected text.
  Json document = Json::object();
  document["planId"] = "p\"1";
  document["changes"] = Json::array();
  for (const Change& row : rows) {
    Json object = Json::object();
    object["path"] = row.path;
    object["action"] = row.action;
    object["size"] = row.size;
    object["directory"] = row.directory;
    document["changes"].push_back(object);
  }
  document["skipped"] = Json::array();
  EXPECT_EQ(comparison_text("p\"1", rows, {}).text, dump_json_lossy(document));
}

// A clock moved by hand. The callable from source reads now through this, so the clock must
// outlive every store built from it.
class ManualClock {
 public:
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  SyncPlanStore::Clock source() {
    return [this] { return now; };
  }
};

TEST(SyncPlanStoreTest, PlansGoAtEighteenHundredWholeSecondsAndTheOldestAtEight) {
  ManualClock clock;
  SyncPlanStore store(clock.source());
  store.prune_and_store("old", SyncPlan{});
  // The stored plan is now exactly 1,800 s old.
  clock.now += seconds(1'800);
  // Exactly 1,800 s may still be applied, a moment later it is stale.
  auto peek = store.find_sync_plan("old");
  ASSERT_TRUE(peek.has_value());
  EXPECT_FALSE(store.expired(*peek));
  clock.now += milliseconds(3);
  EXPECT_TRUE(store.expired(*peek));
  // Put back so that the prune below sees it.
  store.store_sync_plan("old", std::move(*peek));

  // 1,799.999 s counts as 1,799 whole seconds: kept by the prune.
  store.prune_and_store("young", SyncPlan{});
  // After this step "old" is 3,600.002 s old and is pruned, while "young" is 1,799.999 s old and
  // stays.
  clock.now += seconds(1'799) + milliseconds(999);
  store.prune_and_store("p0", SyncPlan{});
  EXPECT_EQ(store.plan_ids(), (std::vector<std::string>{"p0", "young"}));


  // Eight stored: the ninth evicts the oldest.
  SyncPlanStore capped(clock.source());
  for (int i = 0; i < 8; ++i) {
    clock.now += seconds(1);
    capped.prune_and_store("p" + std::to_string(i), SyncPlan{});
  }
  ASSERT_EQ(capped.plan_ids().size(), 8u);
  clock.now += seconds(1);
  // p0 is the oldest, one second older than p1, so it is the one evicted.
  capped.prune_and_store("p8", SyncPlan{});
  const auto ids = capped.plan_ids();
  EXPECT_EQ(ids.size(), 8u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "p0"), 0);
  EXPECT_FALSE(capped.find_sync_plan("p0").has_value());
}

TEST(SyncPlanStoreTest, APlanIsTakenOnceAndEqualInstantsEvictTheFirstInMapOrder) {
  ManualClock clock;
  SyncPlanStore store(clock.source());
  // The clock never moves, so all eight plans share one instant.
  for (const char* id : {"h", "c", "e", "a", "g", "b", "f", "d"}) {
    store.prune_and_store(id, SyncPlan{});
  }
  // With every instant equal, the ninth plan evicts "a", the first id in map order, not "h", the
  // first one stored.
  store.prune_and_store("z", SyncPlan{});
  const auto ids = store.plan_ids();
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "d", "e", "f", "g", "h", "z"}));
  // The first find takes z out, so the second find misses.
  EXPECT_TRUE(store.find_sync_plan("z").has_value());
  EXPECT_FALSE(store.find_sync_plan("z").has_value());
}

}  // namespace
}  // namespace ombrel::sync
