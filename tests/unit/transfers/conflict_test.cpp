/*
 * Tests conflict handling for transfers. It covers numbered rename names for remote and local
 * paths, and how a set of per-path decisions is checked against the transfer's current request
 * number and then stored. It also checks that a waiting transfer takes only the answer tagged with
 * its current request. Local free names skip files already on disk, dangling links included, and
 * names already taken by the same answer. The fixture builds an engine over fake sessions and a
 * fake clock, so a wait advances through sleeps the test can hook.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/conflict_decisions.hpp"
#include "transfers/conflict_wait.hpp"
#include "transfers/free_remote_name.hpp"

namespace ombrel::transfers {
namespace {

using Action = DownloadConflict::Action;

TEST(ConflictNames, NumberedNamesKeepTheExtensionAndTheFolder) {
  const std::pair<std::string, std::string> remote[] = {
      {"/srv/a.txt", "/srv/a (1).txt"},
      {"/srv/archive.tar.gz", "/srv/archive.tar (1).gz"},
      {"/srv/.profile", "/srv/.profile (1)"},
      {"/srv/trailing.", "/srv/trailing (1)."},
  };
  // The number goes before the last extension only: archive.tar.gz numbers the tar part, a
  // leading-dot name has no extension, and a trailing dot stays after the number.
  for (const auto& [path, expected] : remote) EXPECT_EQ(numbered_remote_name(path, 1), expected);

  test::TempDir dir;
  const auto at = [&](const std::string& name) { return (dir.path() / name).string(); };
  // Folds a found name and an error message into one string, so both compare with EXPECT_EQ.
  const auto free_name = [](const std::string& wanted, const std::set<std::string>& taken) {
    auto name = free_local_name(wanted, taken);
    return name ? *name : name.error();
  };
  std::ofstream(at("a (1).txt")).put('x');
  // The link points nowhere, yet its name still counts as taken, so b.txt skips to number 2.
  std::filesystem::create_symlink(at("nowhere"), at("b (1).txt"));  // dangling, still there
  EXPECT_EQ(free_name(at("a.txt"), {}), at("a (2).txt"));
  EXPECT_EQ(free_name(at("b.txt"), {}), at("b (2).txt"));
  // c (1).txt is not on disk, but it is already in the taken set, so the search goes on to 2.
  EXPECT_EQ(free_name(at("c.txt"), {at("c (1).txt")}), at("c (2).txt"));
  EXPECT_EQ(free_name(at(".profile"), {}), at(".profile (1)"));
  EXPECT_EQ(free_name(at("archive.tar.gz"), {}), at("archive.tar (1).gz"));
  // A bare name has no folder part, so the search gives an error instead of a name.
  EXPECT_EQ(free_name("bare.txt", {}), "rename target has no parent");
}

// Each test gets a fresh engine on fake sessions and a fake clock, plus a temporary folder that
// holds local rename targets.
struct DecisionFixture : ::testing::Test {
  testing::FakeSessions sessions;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  TransferEngine engine{sessions.directory(), clock};
  test::TempDir dir;

  // Registers a new entry and gives it an upload spec with its direction replaced, then returns
  // the id and the handle.
  std::pair<std::string, TransferHandle> add(TransferDirection direction) {
    auto [id, entry] = engine.board.registry.create();
    TransferSpec spec = testing::upload_spec("S", "/l", "/r");
    spec.direction = direction;
    entry->spec().set(spec);
    return {id, entry};
  }
};

TEST_F(DecisionFixture, DownloadRenamesBecomeFreeNamesAndAreRecorded) {
  auto [id, entry] = add(TransferDirection::kDownload);
  // The entry is asking question number 4, so answers tagged with any other number are refused.
  entry->conflict_request.store(4);
  const std::string wanted = (dir.path() / "a.txt").string();
  ConflictDecisions decisions{{"/r/1", {Action::kRename, wanted}},
                              {"/r/2", {Action::kRename, wanted}},
                              {"/r/3", {Action::kSkip, ""}}};
  // An answer to question 3 is stale, because 4 is current.
  EXPECT_EQ(transfer_resolve_conflicts_in(engine, id, 3, decisions).error(),
            "conflict request has expired");
  ASSERT_TRUE(transfer_resolve_conflicts_in(engine, id, 4, decisions));
  ConflictDecisions expected = decisions;
  // Both renames wanted the same a.txt. The first gets a (1).txt, and the second gets a (2).txt
  // because the first name is already taken within this answer. The skip entry passes through
  // unchanged.
  expected["/r/1"].local_path = (dir.path() / "a (1).txt").string();
  expected["/r/2"].local_path = (dir.path() / "a (2).txt").string();
  EXPECT_EQ(entry->spec().get()->conflicts, expected);
  // take_current_decision yields the same resolved set, so the waiting side sees the free names
  // and not the wanted ones.
  EXPECT_EQ(take_current_decision(*entry), expected);

  entry->paused().store(true);
  // While the transfer is paused, a numbered answer is refused even when its number matches.
  EXPECT_EQ(transfer_resolve_conflicts_in(engine, id, 4, decisions).error(),
            "conflict request has expired");
  EXPECT_TRUE(apply_conflict_decisions(engine, id, std::nullopt, decisions))
      << "without a request number a paused transfer still takes them";

  auto [upload_id, upload] = add(TransferDirection::kUpload);
  ASSERT_TRUE(apply_conflict_decisions(engine, upload_id, std::nullopt, decisions));
  EXPECT_EQ(upload->spec().get()->conflicts, decisions) << "an upload's renames are kept as given";
}

TEST_F(DecisionFixture, TheWaitTakesOnlyAnAnswerToTheCurrentQuestion) {
  auto [id, entry] = add(TransferDirection::kDownload);
  entry->conflict_request.store(2);
  const ConflictDecisions stale{{"/r", {Action::kSkip, ""}}};
  const ConflictDecisions current{{"/r", {Action::kOverwrite, ""}}};
  // An answer to question 1 is already in the slot, and the wait must pass over it.
  entry->control->conflict_decisions.set(ConflictDecisionSlot{1, stale});
  int polls = 0;
  clock->on_sleep([&] {
    // The answer to question 2 arrives on the second sleep, so the wait ends after exactly two
    // sleeps.
    if (++polls == 2) entry->control->conflict_decisions.set(ConflictDecisionSlot{2, current});
  });
  // run_to_end drives the coroutine to its end. Each poll sleeps on the fake clock, and the clock
  // calls the hook.
  auto answer = testing::run_to_end(wait_conflict_decision(*clock, *entry));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, current);
  EXPECT_EQ(clock->sleeps().size(), 2u);

  entry->paused().store(true);
  entry->cancelled().store(true);
  // With the hook cleared nothing will ever answer, so the wait can end only on the flags.
  clock->on_sleep({});
  auto stopped = testing::run_to_end(wait_conflict_decision(*clock, *entry));
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(error_is(stopped.error(), "cancelled")) << "cancel is seen before pause";
}

}  // namespace
}  // namespace ombrel::transfers
