/*
 * Tests TransferTicker, which on each tick updates transfer speeds, republishes running transfers,
 * writes the journal and restarts transfers waiting for a connection. The fixture's add gives each
 * transfer a speed sample at the current fake time, so the clock's advance sets the time each tick
 * measures over. Journal failures are caused through the path (a file where a folder is needed, a
 * folder where the file goes) or through a process file-size limit. The sink then shows how often
 * each failure is reported.
 */
#include <csignal>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/support/temp_dir.hpp"
#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/transfer_runner.hpp"
#include "transfers/transfer_ticker.hpp"

namespace ombrel::transfers {
namespace {

using std::chrono::milliseconds;

struct TickerFixture : ::testing::Test {
  testing::FakeSessions sessions;
  testing::RecordingSink sink;
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  TransferEngine engine{sessions.directory(), clock};
  // Restarted tasks are spawned here and never run: the tests look at what the restart
  // leaves before its worker would begin.
  asio::io_context parked;
  // The StartEnv refers to engine and sink, so they must be declared above it.
  TransferTicker ticker{StartEnv{engine, sink, parked.get_executor()}};

  // The defaults give host h and no task id; tests pass other hosts, no host, or a sync rule owner
  // to steer the restart rules.
  std::pair<std::string, TransferHandle> add(std::optional<std::string> host_id = "h",
                                             std::optional<std::string> task_id = {}) {
    auto [id, entry] = engine.board.registry.create();
    entry->spec().set(testing::upload_spec("S1", "/l/f", "/r/f"));
    entry->presentation.with([&](Presentation& p) {
      p.host_id = host_id;
      p.task_id = task_id;
    });
    // A zero-byte, zero-rate sample taken now is the baseline the first tick measures from.
    entry->speed.set(SpeedSample{clock->now(), 0, 0.0});
    return {id, entry};
  }

  // Each tick runs to completion before the test looks at state.
  void tick() { testing::run_to_end(ticker.tick()); }

  std::vector<Json> summaries_of(const std::string& id) {
    std::vector<Json> out;
    for (const Json& summary : sink.named(kTransfersChanged)) {
      if (summary["id"] == id) out.push_back(summary);
    }
    return out;
  }
};

TEST_F(TickerFixture, SpeedIsAWeightedAverageRepublishedWhileRunning) {
  auto [id, entry] = add();
  auto [idle_id, idle] = add();
  idle->transferred().store(5000);
  entry->running.store(true);
  struct Step {
    milliseconds advance;
    std::uint64_t transferred;
    bool paused;
    double rate;
  };
  // Each step advances the clock, sets the total bytes and the pause flag, ticks, and checks the
  // rate. The new rate is 0.6 × bytes per second since the sample plus 0.4 × the old rate, and a
  // tick under half a second after the sample leaves it alone. At the third step, 1000 bytes over
  // the whole second give 0.6 × 1000 + 0.4 × 600 = 840; with no bytes, the fourth step gives 0.4 ×
  // 840 = 336.
  const Step steps[] = {
      {milliseconds(1000), 1000, false, 600.0},  // 0.6 × 1000 B/s
      {milliseconds(200), 2000, false, 600.0},   // under half a second: the sample stays
      {milliseconds(800), 2000, false, 840.0},   // 0.6 × 1000 + 0.4 × 600 over the full second
      {milliseconds(1000), 2000, false, 336.0},  // no bytes: only the decayed part
      {milliseconds(1000), 3000, true, 0.0},     // paused: no rate at all
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    clock->advance(steps[i].advance);
    entry->transferred().store(steps[i].transferred);
    entry->paused().store(steps[i].paused);
    tick();
    EXPECT_DOUBLE_EQ(entry->speed.get().rate, steps[i].rate) << "step " << i;
    const auto published = summaries_of(id);
    ASSERT_EQ(published.size(), i + 1) << "one summary per tick while running";
    EXPECT_DOUBLE_EQ(published.back()["bytesPerSecond"].get<double>(), steps[i].rate);
  }
  EXPECT_TRUE(summaries_of(idle_id).empty()) << "idle transfers are not republished";
  EXPECT_DOUBLE_EQ(idle->speed.get().rate, 0.0);
  EXPECT_EQ(idle->speed.get().bytes, 5000u) << "the idle sample still moves on";
}

TEST_F(TickerFixture, EachDistinctJournalFailureIsReportedOnce) {
  test::TempDir dir;
  const auto blocker = dir.path() / "blocker";
  std::ofstream(blocker).put('x');
  add();
  auto reported = [&] { return sink.named(kPersistenceError); };

  engine.journal.set_path(blocker / "transfers.json");  // its folder is a file
  // Three ticks meet the same failure and report it once.
  for (int i = 0; i < 3; ++i) tick();
  ASSERT_EQ(reported().size(), 1u);
  const Json not_a_folder = reported()[0];

  std::filesystem::create_directory(dir.path() / "taken");
  engine.journal.set_path(dir.path() / "taken");  // a folder where the file would go
  tick();
  tick();
  ASSERT_EQ(reported().size(), 2u) << "a different failure is reported";
  // The second report differs from the first payload.
  EXPECT_NE(reported()[1], not_a_folder);

  engine.journal.set_path(blocker / "transfers.json");
  tick();
  ASSERT_EQ(reported().size(), 3u) << "and so is the first again after another one";

  engine.journal.set_path(dir.path() / "transfers.json");
  tick();
  // Writing to a good path succeeds, and the same failure later counts as new.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "transfers.json"));
  engine.journal.set_path(blocker / "transfers.json");
  // The journal's text must change, or the write is skipped as already done.
  add();
  tick();
  ASSERT_EQ(reported().size(), 4u) << "a success in between reports the same failure again";
  // It is the same payload as the first report.
  EXPECT_EQ(reported()[3], not_a_folder);
}

// Sets the largest file this process may write (as a full disk would stop it), for the
// scope of one test; the signal that would end the process is ignored meanwhile.
class FileSizeLimit {
 public:
  // Applies a write-size limit to the whole process for one test and restores it on destruction.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // By POSIX, a write past the limit raises SIGXFSZ, which ends the process by default; with the
    // signal ignored, the write fails with an error instead.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes; the saved values, hard limit included, are put back by the
    // destructor.
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Restores the limit before the signal handler, so writes past the small limit cannot raise the
  // signal while it is no longer ignored.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  // Without copies, the saved limit and handler are restored exactly once.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
};

// A text that cannot be written to the temporary file names that file, and every attempt
// draws a new name: still one failure, reported once.
TEST_F(TickerFixture, AFailureAtTheTemporaryFileIsReportedOnceWhateverItsName) {
  test::TempDir dir;
  add();
  engine.journal.set_path(dir.path() / "transfers.json");
  {
    // An 8-byte limit makes each attempt to write the journal text to the temporary file fail.
    FileSizeLimit full(8);
    for (int i = 0; i < 3; ++i) tick();
  }
  const auto reported = sink.named(kPersistenceError);
  ASSERT_EQ(reported.size(), 1u);
  // The message ends with the OS error and the temporary file's path, whose name is .tmp followed
  // by six letters or digits.
  EXPECT_THAT(reported[0].get<std::string>(),
              ::testing::MatchesRegex(".*\\(os error 27\\) at path \".*/\\.tmp[A-Za-z0-9]{6}\"$"));
  // Without the limit, the tick writes the journal.
  tick();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "transfers.json"));
  // Adding a transfer changes the journal text, so the next tick writes again.
  add();
  {
    FileSizeLimit full(8);
    tick();
  }
  EXPECT_EQ(sink.named(kPersistenceError).size(), 2u) << "after a success it is new again";
}

TEST_F(TickerFixture, WaitingTransfersRestartOnTheOnlineSessionOfTheirHost) {
  sessions.online["online-host"] = "S2";
  auto [restart_id, restart] = add("online-host");
  auto [offline_id, offline] = add("offline-host");
  auto [hostless_id, hostless] = add(std::nullopt);
  auto [ruled_id, ruled] = add("online-host", "sync-rule:gone");
  auto [paused_id, paused] = add("online-host");
  paused->paused().store(true);
  auto [cancelled_id, cancelled] = add("online-host");
  cancelled->cancelled().store(true);
  // All six wait for a connection, but only the first should restart: the others have an offline
  // host, no host, a removed rule, a pause or a cancel.
  for (const auto& entry : {restart, offline, hostless, ruled, paused, cancelled}) {
    entry->waiting_for_connection.store(true);
  }

  tick();
  EXPECT_TRUE(restart->running.load()) << "claimed and started";
  EXPECT_FALSE(restart->waiting_for_connection.load());
  EXPECT_EQ(restart->spec().get()->session_id, "S2");
  EXPECT_FALSE(summaries_of(restart_id).empty());

  EXPECT_TRUE(ruled->paused().load()) << "its rule is gone: paused, not restarted";
  EXPECT_FALSE(ruled->waiting_for_connection.load());
  EXPECT_FALSE(ruled->running.load());
  EXPECT_EQ(ruled->spec().get()->session_id, "S1");
  // The change to paused is published exactly once.
  EXPECT_EQ(summaries_of(ruled_id).size(), 1u);

  // Further ticks must leave the four remaining transfers waiting and unchanged while nothing
  // about them changes.
  for (int i = 0; i < 3; ++i) tick();
  for (const auto& [id, entry] : {std::pair{offline_id, offline},
                                  {hostless_id, hostless},
                                  {paused_id, paused},
                                  {cancelled_id, cancelled}}) {
    EXPECT_TRUE(entry->waiting_for_connection.load()) << id;
    EXPECT_FALSE(entry->running.load()) << id;
    EXPECT_EQ(entry->spec().get()->session_id, "S1") << id;
    EXPECT_TRUE(summaries_of(id).empty()) << "unchanged, so not published: " << id;
  }
}

TEST_F(TickerFixture, AFailedRestartIsKeptAsTheErrorAndNotTriedAgain) {
  sessions.online["h"] = "S2";
  auto [id, entry] = add("h");
  entry->waiting_for_connection.store(true);
  // The load error set here makes the restart fail.
  engine.journal.set_load_error("journal is locked");
  tick();
  // The failure is kept as the transfer's error, prefixed with error.fallback.
  EXPECT_EQ(entry->error().get(), "error.fallback: journal is locked");
  EXPECT_FALSE(entry->running.load()) << "the claim is given back";
  // The waiting flag is cleared, so the next tick neither retries nor publishes anything.
  EXPECT_FALSE(entry->waiting_for_connection.load());
  const auto published = summaries_of(id).size();
  tick();
  EXPECT_EQ(summaries_of(id).size(), published);
}

}  // namespace
}  // namespace ombrel::transfers
