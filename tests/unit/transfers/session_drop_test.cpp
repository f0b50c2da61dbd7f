/*
 * Checks what happens to transfers when an SSH session drops, and in what order a sync guard
 * without folder sync refuses an entry. The first test builds transfers on sessions S and T in
 * several states and drops S. It expects the unfinished, unpaused transfers on S to wait for a
 * connection, and the running one to be paused as well. It then checks which summaries are
 * published, that the journal is written once, and how the per-host waiting query follows
 * cancellation. The second test sets flags on one entry, one at a time, to show which refusal
 * wins.
 */
#include "transfers/session_drop.hpp"

#include <gtest/gtest.h>

#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/journal_record.hpp"
#include "transfers/sync_guard.hpp"

namespace ombrel::transfers {
namespace {

TEST(SessionDrop, RunningTransfersPauseAndWaitOthersAreUntouched) {
  testing::FakeSessions sessions;
  testing::RecordingSink sink;
  std::vector<std::string> written;
  TransferEngine engine(sessions.directory(), std::make_shared<testing::FakeClock>());
  // Every transfer gets the same paths and host h; only the session and the flags stored
  // afterwards differ, so the state alone decides each outcome.
  auto add = [&](const std::string& session) {
    auto [id, entry] = engine.board.registry.create();
    entry->spec().set(testing::upload_spec(session, "/l", "/r"));
    entry->presentation.with([](Presentation& p) { p.host_id = "h"; });
    return std::make_pair(id, entry);
  };
  auto [running_id, running] = add("S");
  running->running.store(true);
  auto [idle_id, idle] = add("S");
  auto [done_id, done] = add("S");
  done->done().store(true);
  auto [paused_id, paused] = add("S");
  paused->paused().store(true);
  auto [other_id, other] = add("T");
  engine.board.registry.create();  // no spec

  char pattern[] = "/tmp/ombrel-drop-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  // The journal needs a path before the drop, because the test counts its file writes afterwards.
  engine.journal.set_path(folder / "transfers.json");

  EXPECT_FALSE(host_has_waiting_transfers(engine, "h"));
  // The count matches the three summaries checked below: running, idle and the already paused
  // transfer.
  EXPECT_EQ(mark_session_dropped(engine, sink, "S"), 3u);
  EXPECT_TRUE(running->waiting_for_connection.load());
  EXPECT_TRUE(running->paused().load()) << "so that its worker stops";
  EXPECT_TRUE(idle->waiting_for_connection.load());
  EXPECT_FALSE(idle->paused().load());
  EXPECT_FALSE(done->waiting_for_connection.load());
  EXPECT_FALSE(paused->waiting_for_connection.load());
  EXPECT_FALSE(other->waiting_for_connection.load());
  EXPECT_FALSE(other->paused().load());

  std::set<std::string> published;
  for (const Json& summary : sink.named(kTransfersChanged)) published.insert(summary["id"]);
  // The paused transfer is published even though its flags stay as they were; the done one and the
  // one on T are not.
  EXPECT_EQ(published, (std::set<std::string>{running_id, idle_id, paused_id}));
  EXPECT_EQ(engine.journal.file_writes(), 1u);
  EXPECT_TRUE(host_has_waiting_transfers(engine, "h"));
  EXPECT_FALSE(host_has_waiting_transfers(engine, "other-host"));
  // Cancelling both waiting transfers leaves host h with none, so the query turns false again.
  idle->cancelled().store(true);
  running->cancelled().store(true);
  EXPECT_FALSE(host_has_waiting_transfers(engine, "h"));
  std::filesystem::remove_all(folder);
}

TEST(SyncGuard, WithoutFolderSyncFlagsComeFirstAndRuleOwnersCountAsRemoved) {
  auto guard = make_ruleless_sync_guard();
  auto entry = new_transfer_entry();
  EXPECT_TRUE(check_guard_flags(*entry, *guard)) << "no guard, no rule: passes";
  entry->presentation.with([](Presentation& p) { p.task_id = "sync-rule:r1"; });
  EXPECT_EQ(check_guard_flags(*entry, *guard).error(),
            parse_app_error("sync rule is paused or removed"));
  entry->paused().store(true);
  EXPECT_EQ(check_guard_flags(*entry, *guard).error(), parse_app_error("paused"));
  entry->cancelled().store(true);
  EXPECT_EQ(check_guard_flags(*entry, *guard).error(),
            (AppError{ErrorCode::kSftpSyncCancelled, "cancelled"}));

  // Only an owner named as a sync rule is refused; no owner, or a plain task id, passes.
  EXPECT_TRUE(guard->sync_owner_enabled(std::nullopt));
  EXPECT_TRUE(guard->sync_owner_enabled("task-7"));
  EXPECT_FALSE(guard->sync_owner_enabled("sync-rule:r1"));
}

}  // namespace
}  // namespace ombrel::transfers
