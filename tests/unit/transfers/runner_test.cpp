/*
 * Checks run_transfer_task, which runs a claimed entry's job and then sets its flags, error,
 * details and last report from the job's result. Also checks start_claimed_transfer, which
 * prepares and publishes an entry before scheduling the task on an executor. The fixture registers
 * session S and creates a running upload entry. The gate test shows an exclusive scope holding a
 * task back from its job.
 */
#include <gtest/gtest.h>

#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/transfer_runner.hpp"

namespace ombrel::transfers {
namespace {

using testing::FakeSessions;
using testing::RecordingSink;

// The job runs last_step, if given, just before returning result, so a case can change the entry
// while the job is still running.
TransferJob job_returning(JobResult result, std::function<void()> last_step = nullptr) {
  return [result, last_step]() -> asio::awaitable<JobResult> {
    if (last_step) last_step();
    co_return result;
  };
}

JobResult failure(std::string_view text) { return unexpected(parse_app_error(text)); }

struct RunnerFixture : ::testing::Test {
  FakeSessions sessions;
  RecordingSink sink;
  TransferEngine engine{sessions.directory(), std::make_shared<testing::FakeClock>()};
  std::string id;
  TransferHandle entry;

  // OutcomeTable calls this again for each case, so every case gets a fresh entry and id, with the
  // spec set and running already claimed.
  void SetUp() override {
    sessions.registered.insert("S");
    std::tie(id, entry) = engine.board.registry.create();
    entry->spec().set(testing::upload_spec("S", "/home/u/f", "/srv/f"));
    entry->running.store(true);
  }

  void run(TransferJob job, std::optional<std::string> session = "S") {
    testing::run_to_end(run_transfer_task(
        engine, sink, TransferRun{id, std::move(session), entry, false, std::move(job)}));
  }

  Json last_progress() {
    auto reports = sink.named("transfer://" + id);
    EXPECT_EQ(reports.size(), 1u);
    return reports.empty() ? Json() : reports.back();
  }
};

TEST_F(RunnerFixture, OutcomeTable) {
  struct Case {
    const char* name;
    std::function<void(TransferEntry&, FakeSessions&)> before;
    JobResult result;
    std::function<void(TransferEntry&)> last_step;
    bool done, paused, waiting;
    std::optional<std::string> error;
    std::optional<std::string> outcome;  // the PathResult added, if any
    std::string progress;
  };
  auto drop_session = [](TransferEntry&, FakeSessions& s) { s.registered.clear(); };
  // A paused result only pauses while session S is registered; otherwise the entry waits for its
  // connection. A failure after the session is gone also waits rather than finishing, unless the
  // entry was cancelled. Error texts without a code gain the error.fallback prefix.
  const Case cases[] = {
      {"success", nullptr, JobResult{}, nullptr, true, false, false, std::nullopt, std::nullopt,
       R"({"transferred":0,"total":0,"done":true})"},
      {"paused by the user", nullptr, failure("paused"),
       [](TransferEntry& e) { e.paused().store(true); }, false, true, false, std::nullopt,
       std::nullopt, R"({"transferred":0,"total":0,"done":false,"paused":true})"},
      {"paused by a dropped session",
       [](TransferEntry& e, FakeSessions& s) {
         s.registered.clear();
         e.waiting_for_connection.store(true);
       },
       failure("paused"), [](TransferEntry& e) { e.paused().store(true); }, false, false, true,
       std::nullopt, std::nullopt, R"({"transferred":0,"total":0,"done":false,"paused":true})"},
      {"cancelled during the last step", nullptr, JobResult{},
       [](TransferEntry& e) { e.cancelled().store(true); }, true, false, false,
       "error.fallback: cancelled", "cancelled",
       R"({"transferred":0,"total":0,"done":true,"error":"error.fallback: cancelled"})"},
      {"failure, session still there", nullptr, failure("sftp.create_file_failed: denied"), nullptr,
       true, false, false, "sftp.create_file_failed: denied", "failed",
       R"({"transferred":0,"total":0,"done":true,"error":"sftp.create_file_failed: denied"})"},
      {"failure after the session left", drop_session, failure("read failed"), nullptr, false,
       false, true, "error.fallback: read failed", "failed",
       R"({"transferred":0,"total":0,"done":false,"error":"error.fallback: read failed"})"},
      {"cancelled after the session left", drop_session, failure("cancelled"),
       [](TransferEntry& e) { e.cancelled().store(true); }, true, false, false,
       "error.fallback: cancelled", "cancelled",
       R"({"transferred":0,"total":0,"done":true,"error":"error.fallback: cancelled"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sink.clear();
    if (c.before) c.before(*entry, sessions);
    // The step holds its own copy of the handle, so it acts on this case's entry.
    TransferHandle held = entry;
    run(job_returning(c.result, c.last_step
                                    ? std::function<void()>([&c, held] { c.last_step(*held); })
                                    : nullptr));
    EXPECT_EQ(entry->done().load(), c.done);
    EXPECT_EQ(entry->paused().load(), c.paused);
    EXPECT_EQ(entry->waiting_for_connection.load(), c.waiting);
    EXPECT_EQ(entry->error().get(), c.error);
    EXPECT_FALSE(entry->running.load());
    auto details = entry->details.get();
    if (c.outcome) {
      ASSERT_EQ(details.size(), 1u);
      EXPECT_EQ(details[0], (PathResult{"/home/u/f", std::nullopt, *c.outcome, c.error}));
    } else {
      EXPECT_TRUE(details.empty());
    }
    EXPECT_EQ(last_progress().dump(), c.progress);
    auto events = sink.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, kTransfersChanged) << "the final publication comes last";
    EXPECT_EQ(events.back().second["running"], false);
  }
}

// A failed download lists its remote path, and an entry without a spec lists no details but still
// ends done.
TEST_F(RunnerFixture, DownloadFailureNamesTheRemoteSourceAndSpeclessEntriesNone) {
  TransferSpec download = testing::upload_spec("S", "/home/u/f", "/srv/f");
  download.direction = TransferDirection::kDownload;
  entry->spec().set(download);
  run(job_returning(failure("boom")));
  ASSERT_EQ(entry->details.get().size(), 1u);
  EXPECT_EQ(entry->details.get()[0].path, "/srv/f");

  auto [bare_id, bare] = engine.board.registry.create();
  bare->running.store(true);
  testing::run_to_end(run_transfer_task(
      engine, sink,
      TransferRun{bare_id, std::nullopt, bare, false, job_returning(failure("boom"))}));
  EXPECT_TRUE(bare->details.get().empty());
  EXPECT_TRUE(bare->done().load());
}

TEST_F(RunnerFixture, TheGateHoldsTheJobUntilAnExclusiveScopeGoes) {
  auto clock = std::static_pointer_cast<testing::FakeClock>(engine.clock);
  // An exclusive scope over /home/u on S holds the upload at the gate. Each fake sleep cancels it,
  // so the job never runs.
  auto sync =
      engine.scopes.acquire(build_transfer_scope(std::nullopt, "S", "/home/u", "/elsewhere"), true);
  ASSERT_TRUE(sync);
  bool ran = false;
  clock->on_sleep([&] { entry->cancelled().store(true); });
  run([&]() -> asio::awaitable<JobResult> {
    ran = true;
    co_return JobResult{};
  });
  EXPECT_FALSE(ran) << "a transfer cancelled at the gate never runs its job";
  EXPECT_EQ(entry->error().get(), "error.fallback: cancelled");

  // A folder-sync apply's own transfers skip the gate.
  entry->cancelled().store(false);
  entry->running.store(true);
  // The job runs even though the exclusive scope is still held, and the count left shows that the
  // run released its own scope.
  testing::run_to_end(run_transfer_task(
      engine, sink, TransferRun{id, "S", entry, true, [&]() -> asio::awaitable<JobResult> {
                                  ran = true;
                                  co_return JobResult{};
                                }}));
  EXPECT_TRUE(ran);
  EXPECT_EQ(engine.scopes.registered(), 1u) << "only the sync's own scope is left";
}

TEST_F(RunnerFixture, StartFillsTheHostPublishesAndWritesBeforeTheTaskRuns) {
  // The session's host fills the empty host_id and the present host name is kept. Done and error
  // are cleared and one summary is published, all before the executor runs the job.
  sessions.hosts["S"] = HostRef{"h1", "Host One"};
  entry->presentation.with([](Presentation& p) { p.host_name = "Mine"; });
  entry->error().set("old");
  entry->done().store(true);
  asio::io_context io;
  bool ran = false;
  auto started = start_claimed_transfer(engine, sink, io.get_executor(), id, entry,
                                        [&]() -> asio::awaitable<JobResult> {
                                          ran = true;
                                          co_return JobResult{};
                                        });
  ASSERT_TRUE(started);
  EXPECT_FALSE(ran) << "the task starts only on its executor";
  EXPECT_FALSE(entry->done().load());
  EXPECT_FALSE(entry->error().get());
  EXPECT_EQ(entry->presentation.get().host_id, "h1");
  EXPECT_EQ(entry->presentation.get().host_name, "Mine") << "present values stay";
  ASSERT_EQ(sink.named(kTransfersChanged).size(), 1u);
  io.run();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(entry->done().load());

  // While the journal has a load error, starting is refused with that error and the running claim
  // is released.
  engine.journal.set_load_error("error.fallback: unsupported transfer journal version");
  entry->running.store(true);
  auto refused = start_claimed_transfer(engine, sink, io.get_executor(), id, entry,
                                        job_returning(JobResult{}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "error.fallback: unsupported transfer journal version");
  EXPECT_FALSE(entry->running.load()) << "the claim goes back";
  EXPECT_FALSE(entry->done().load());
}

}  // namespace
}  // namespace ombrel::transfers
