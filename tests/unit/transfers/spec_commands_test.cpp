/*
 * Exercises the commands that start, describe, forget, retry, restart, pause and cancel transfers,
 * through a fixture that owns a fake session table, a recording sink, a fake clock and an engine
 * built over them. Started work is spawned onto an io_context that is never run, so each test sees
 * the state a command leaves before any worker begins. Results are turned into their error text,
 * with "ok" for success, so table-driven cases and single checks compare one string.
 */
#include "transfers/spec_commands.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/transfer_restart.hpp"

namespace ombrel::transfers {
namespace {

using std::chrono::milliseconds;

struct CommandFixture : ::testing::Test {
  testing::FakeSessions sessions;
  testing::RecordingSink sink;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  // Takes the directory and the clock, so sessions and clock must stay declared above it; members
  // are built in declaration order.
  TransferEngine engine{sessions.directory(), clock};
  // Started tasks land here and never run.
  asio::io_context parked;
  // Holds references to engine and sink, so it must come after them.
  StartEnv env{engine, sink, parked.get_executor()};
  test::TempDir dir;

  // Registers a transfer uploading /l/f to /r/f on session S1 with the given kind, with no
  // presentation and no flags set, and returns its id and handle.
  std::pair<std::string, TransferHandle> add(TransferKind kind = TransferKind::kFile) {
    auto [id, entry] = engine.board.registry.create();
    TransferSpec spec = testing::upload_spec("S1", "/l/f", "/r/f");
    spec.kind = kind;
    entry->spec().set(spec);
    return {id, entry};
  }

  // Gives the error text, or ok on success, so either outcome can be compared with one string.
  std::string error_of(const Result<void>& result) { return result ? "ok" : result.error(); }
  std::string error_of(const Result<std::string>& result) { return result ? "ok" : result.error(); }
};

TEST_F(CommandFixture, StartExaminesAnUploadSourceWithoutFollowingLinks) {
  // Only S1 is registered, so the case with session nope fails before the local path is examined.
  sessions.registered.insert("S1");
  const auto file = dir.path() / "file.txt";
  std::ofstream(file) << "data";
  const auto link = dir.path() / "link";
  std::filesystem::create_symlink(file, link);
  const auto missing = dir.path() / "missing";
  const auto upload = TransferDirection::kUpload;
  struct Case {
    std::string session;
    TransferDirection direction;
    std::optional<TransferKind> kind;
    std::filesystem::path local;
    std::string error;  // "ok" when it starts
  };
  // With no kind given, a symlink source is refused rather than followed, and a missing source
  // fails with its stat error. Given kFile, the link is accepted. A download never examines the
  // local path, so a missing one still starts.
  const Case cases[] = {
      {"nope", upload, TransferKind::kFile, file, "ssh session not found"},
      {"S1", upload, std::nullopt, link, "unsupported upload source type"},
      {"S1", upload, std::nullopt, missing,
       "stat " + missing.string() + ": No such file or directory (os error 2)"},
      {"S1", upload, TransferKind::kFile, link, "ok"},
      {"S1", upload, std::nullopt, file, "ok"},
      {"S1", TransferDirection::kDownload, std::nullopt, missing, "ok"},
  };
  for (const Case& c : cases) {
    auto started = transfer_start_in(env, c.session, c.direction, c.kind, c.local, "/r/x", {});
    EXPECT_EQ(error_of(started), c.error) << c.local;
    // Each started transfer must be managed, already claimed as running, and recorded as a file,
    // even when its kind was inferred.
    if (!started) continue;
    TransferHandle entry = engine.board.registry.find(*started);
    EXPECT_TRUE(entry->managed.load());
    EXPECT_TRUE(entry->running.load());
    EXPECT_EQ(entry->spec().get()->kind, TransferKind::kFile);
  }
}

TEST_F(CommandFixture, AFolderGroupsItsConflictsUnderTheTaskId) {
  sessions.registered.insert("S1");
  Presentation given;
  given.task_id = "t";
  given.conflict_group = "g";
  // Starting from the temp folder itself with no kind makes a directory transfer.
  auto started = transfer_start_in(env, "S1", TransferDirection::kUpload, std::nullopt, dir.path(),
                                   "/r", given);
  ASSERT_TRUE(started) << started.error();
  TransferHandle folder = engine.board.registry.find(*started);
  EXPECT_EQ(folder->spec().get()->kind, TransferKind::kDir);
  // For a folder, the task id t replaces the given conflict group g, and the task id itself is
  // cleared.
  EXPECT_EQ(folder->presentation.get().conflict_group, "t");
  EXPECT_EQ(folder->presentation.get().task_id, std::nullopt);

  // Describe does the same for a folder, and keeps priority and options it is not given.
  auto [file_id, file] = add();
  Presentation first;
  first.priority = TransferPriority::kPreview;
  first.options = TransferOptions{true, false, false};
  first.host_id = "h";
  // Describing twice shows a merge: priority and options from the first call survive the second,
  // which does not set them, while the other fields take the second call's values.
  ASSERT_TRUE(transfer_describe_in(engine, sink, file_id, first));
  ASSERT_TRUE(transfer_describe_in(engine, sink, file_id, given));
  Presentation kept = given;
  kept.priority = first.priority;
  kept.options = first.options;
  EXPECT_EQ(file->presentation.get(), kept) << "a file keeps its task id; the host id goes";
  ASSERT_TRUE(transfer_describe_in(engine, sink, *started, given));
  EXPECT_EQ(folder->presentation.get().conflict_group, "t");
  EXPECT_EQ(folder->presentation.get().task_id, std::nullopt);
  const auto summaries = sink.named(kTransfersChanged);
  ASSERT_FALSE(summaries.empty());
  EXPECT_EQ(summaries.back()["taskId"], *started) << "the summary names the transfer itself";
  EXPECT_EQ(error_of(transfer_describe_in(engine, sink, "nope", given)),
            "transfer not found: nope");
}

TEST_F(CommandFixture, ForgetEmitsARemovalOneRevisionAboveTheLast) {
  test::TempDir journal_dir;
  engine.journal.set_path(journal_dir.path() / "transfers.json");
  auto [id, entry] = add();
  entry->paused().store(true);
  // Two publishes leave a last revision that the removal must exceed by exactly one.
  publish_transfer_change(engine.board, sink, id, *entry);
  publish_transfer_change(engine.board, sink, id, *entry);
  const std::uint64_t last = sink.named(kTransfersChanged).back()["revision"];

  entry->running.store(true);
  // A running transfer is refused; forget succeeds once the flag is cleared.
  EXPECT_EQ(error_of(transfer_forget_in(engine, sink, id)), "cannot remove a running transfer");
  entry->running.store(false);
  ASSERT_TRUE(transfer_forget_in(engine, sink, id));
  // The removal event carries nothing but the id, a removed flag and the next revision.
  EXPECT_EQ(sink.named(kTransfersChanged).back().dump(),
            R"({"id":")" + id + R"(","removed":true,"revision":)" + std::to_string(last + 1) + "}")
      << "keys in byte order";
  EXPECT_EQ(engine.board.registry.find(id), nullptr);
  EXPECT_TRUE(entry->running.load()) << "the claim stays taken";
  std::ifstream written(journal_dir.path() / "transfers.json");
  const std::string text{std::istreambuf_iterator<char>(written), {}};
  // The journal is rewritten without the forgotten id.
  EXPECT_EQ(text.find(id), std::string::npos) << text;
  EXPECT_EQ(error_of(transfer_forget_in(engine, sink, id)), "transfer not found: " + id);
}

TEST_F(CommandFixture, RetryWaitsForAStoppingWorkerThenUsesTheHostsSession) {
  // Session S1 belongs to host h, whose online session is S2, so retry is expected to move the
  // spec to S2.
  sessions.hosts["S1"] = HostRef{"h", "web"};
  sessions.online["h"] = "S2";
  auto [id, entry] = add();
  entry->paused().store(true);
  entry->running.store(true);
  int polls = 0;
  // The worker counts as stopped from the third sleep on, so retry polls exactly three times at 50
  // ms before it goes on.
  clock->on_sleep([&] {
    if (++polls == 3) entry->running.store(false);
  });
  // run_to_end drives the coroutine on its own io_context; each fake sleep only moves the clock
  // and returns at once.
  auto retried = testing::run_to_end(transfer_retry_in(env, id));
  clock->on_sleep({});
  ASSERT_TRUE(retried) << retried.error();
  EXPECT_EQ(clock->sleeps(), std::vector<std::chrono::nanoseconds>(3, milliseconds(50)));
  EXPECT_EQ(entry->spec().get()->session_id, "S2") << "the host came from the session";
  EXPECT_TRUE(entry->running.load());
  EXPECT_FALSE(entry->paused().load());

  // A worker that never stops: 100 polls of 50 ms, then the refusal.
  auto [stuck_id, stuck] = add();
  stuck->cancelled().store(true);
  stuck->running.store(true);
  const auto before = clock->sleeps().size();
  // This cancelled, running entry never stops, so retry gives up after 100 polls, which is 100 ×
  // 50 ms = 5 s of fake time.
  EXPECT_EQ(error_of(testing::run_to_end(transfer_retry_in(env, stuck_id))),
            "transfer worker has not stopped");
  EXPECT_EQ(clock->sleeps().size() - before, 100u);

  // A host whose connection does not settle answers with the connection's error.
  auto [offline_id, offline] = add();
  offline->presentation.with([](Presentation& p) { p.host_id = "down"; });
  // Host down has no online session, so the fake directory's connect returns the connection error,
  // and the transfer is left unclaimed.
  EXPECT_EQ(error_of(testing::run_to_end(transfer_retry_in(env, offline_id))),
            "ssh.connect_failed_or_timeout");
  EXPECT_FALSE(offline->running.load());
  EXPECT_EQ(error_of(testing::run_to_end(transfer_retry_in(env, "nope"))),
            "transfer not found: nope");
}

TEST_F(CommandFixture, RestartStartsAFinishedCancelledTransferFromItsSpec) {
  auto [id, entry] = add();
  entry->cancelled().store(true);
  entry->done().store(true);
  entry->error().set("cancelled");
  entry->transferred().store(10);
  // Restart clears cancelled, done and the error, claims the transfer, and keeps its byte counter.
  ASSERT_TRUE(restart_recorded_transfer(env, id));
  EXPECT_FALSE(entry->cancelled().load());
  EXPECT_FALSE(entry->done().load());
  EXPECT_EQ(entry->error().get(), std::nullopt);
  EXPECT_TRUE(entry->running.load());
  EXPECT_EQ(entry->transferred().load(), 10u) << "counters are kept";
  // The first restart left the running flag set and its parked worker never runs, so a second
  // restart finds a worker that has not stopped.
  EXPECT_EQ(error_of(restart_recorded_transfer(env, id)), "transfer worker has not stopped");
  auto [bare_id, bare] = engine.board.registry.create();
  // An entry created without a spec cannot be restarted.
  EXPECT_EQ(error_of(restart_recorded_transfer(env, bare_id)), "transfer has no recorded spec");
  // Resume reports an unknown id with the same not-found text as the other commands.
  EXPECT_EQ(error_of(transfer_resume_in(env, "nope")), "transfer not found: nope");
}

TEST_F(CommandFixture, PauseAndCancelEdgeCases) {
  // A transfer without a worker: flags change, nothing is published.
  auto [waiting_id, waiting] = add();
  waiting->waiting_for_connection.store(true);
  // Pausing swaps the waiting flag for the paused one.
  ASSERT_TRUE(transfer_pause_in(engine, waiting_id));
  EXPECT_TRUE(waiting->paused().load());
  EXPECT_FALSE(waiting->waiting_for_connection.load());
  EXPECT_TRUE(sink.events().empty());

  // Cancel marks a transfer done at once, so a pause after it finds it finished.
  auto [cancelled_id, cancelled] = add();
  ASSERT_TRUE(transfer_cancel_in(engine, sink, cancelled_id));
  EXPECT_EQ(error_of(transfer_pause_in(engine, cancelled_id)), "transfer is already finished");

  // Cancelled but not yet done: the wait for the connection is dropped before the refusal.
  auto [cancelling_id, cancelling] = add();
  cancelling->cancelled().store(true);
  cancelling->waiting_for_connection.store(true);
  // The pause is refused, yet the wait is still cleared and paused is not set.
  EXPECT_EQ(error_of(transfer_pause_in(engine, cancelling_id)), "transfer already cancelling");
  EXPECT_FALSE(cancelling->waiting_for_connection.load());
  EXPECT_FALSE(cancelling->paused().load());

  // Cancel and pause differ on an unknown id: cancel succeeds, while pause reports not found.
  EXPECT_TRUE(transfer_cancel_in(engine, sink, "nope")) << "an unknown id is no error";
  EXPECT_EQ(error_of(transfer_pause_in(engine, "nope")), "transfer not found: nope");
}

}  // namespace
}  // namespace ombrel::transfers
