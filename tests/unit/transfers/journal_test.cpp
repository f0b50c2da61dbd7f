/*
 * Tests the transfer journal: how transfers.json and its change log are read back into the engine,
 * the rules that restore each task's flags, and how an unusable file is reported and then blocks
 * every write. A whole-file write goes through a temporary file that replaces the journal, so a
 * killed writer leaves either the old text or the new one. A change to named transfers is appended
 * to transfers.json.log until the log would outgrow the whole text; at that point the file is
 * replaced and the log begun anew. RecordedJournal keeps the text last written for each task and
 * works out what changed, and TransferJournal lets concurrent persist calls share one write.
 * Forked writers killed with SIGKILL show that whatever was reported durable survives.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/journal_change_log.hpp"
#include "transfers/journal_file.hpp"
#include "transfers/journal_load.hpp"
#include "transfers/record_write.hpp"
#include "transfers/recorded_journal.hpp"

namespace ombrel::transfers {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so texts compare byte for byte.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Collects the names in the folder that start with .tmp, which the tests treat as temporary files
// a write left behind.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path().filename().string().starts_with(".tmp"))
      names.push_back(item.path().filename());
  }
  return names;
}

// One fixed upload spec in the journal's JSON form, shared by every task that task() builds.
const std::string kSpec =
    R"({"direction":"upload","kind":"file","session_id":"s","local_path":"/l","remote_path":"/r"})";

// Builds one task object with owner o-<id>, 3 of 9 bytes transferred and prepared true. flags is
// spliced in as raw JSON members, so a case can leave a field out to see what that does. error is
// raw JSON too and is null by default.
std::string task(const std::string& id, const std::string& flags,
                 const std::string& error = "null") {
  return R"({"id":")" + id + R"(","spec":)" + kSpec +
         R"(,"presentation":{"hostId":"h"},"owner":"o-)" + id +
         R"(","upload":{},"transferred":3,"total":9,"error":)" + error +
         R"(,"prepared":true,"managed":false,)" + flags + "}";
}

// Wraps a comma-separated task list into a whole journal. For example, journal("") gives
// {"version":1,"limits":{},"tasks":[]}.
std::string journal(const std::string& tasks, const std::string& limits = "{}", int version = 1) {
  return R"({"version":)" + std::to_string(version) + R"(,"limits":)" + limits + R"(,"tasks":[)" +
         tasks + "]}";
}

// Gives each test a fresh folder from mkdtemp, removed afterwards, and an engine to load the
// journal into.
struct JournalFixture : ::testing::Test {
  fs::path folder;
  testing::FakeSessions sessions;
  TransferEngine engine{sessions.directory(), std::make_shared<testing::FakeClock>()};

  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/ombrel-journal-XXXXXX";
    folder = ::mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(folder); }
  fs::path file() const { return folder / "transfers.json"; }
};

TEST_F(JournalFixture, RestoreRules) {
  struct Case {
    const char* id;
    std::string flags;
    bool done, paused, waiting, cancelled;
    std::optional<std::string> error;
  };
  // Each row gives the stored flags and the state the entry must come back in. Done and cancelled
  // both come back done, and a cancelled task also gets the error cancelled. A paused task that
  // was waiting comes back waiting rather than paused, and a plain unpaused task comes back
  // waiting for a connection.
  const Case cases[] = {
      {"done", R"("done":true,"paused":true,"waiting":true,"cancelled":false)", true, false, false,
       false, std::nullopt},
      {"cancelled", R"("done":false,"paused":true,"waiting":true,"cancelled":true)", true, false,
       false, true, "cancelled"},
      {"paused", R"("done":false,"paused":true,"waiting":false,"cancelled":false)", false, true,
       false, false, std::nullopt},
      {"paused-waiting", R"("done":false,"paused":true,"waiting":true,"cancelled":false)", false,
       false, true, false, std::nullopt},
      {"plain", R"("done":false,"paused":false)", false, false, true, false, std::nullopt},
  };
  std::string tasks;
  for (const auto& c : cases) tasks += (tasks.empty() ? "" : ",") + task(c.id, c.flags);
  tasks += "," + task("plain", R"("done":true,"paused":false)");  // the second of one id is dropped
  write_file(file(), journal(tasks, R"({"globalConcurrency":3,"bytesPerSecond":7})"));

  ASSERT_TRUE(load_transfer_journal(engine, folder));
  // The file set global 3 and 7 bytes per second. The per-host 4 is the same default seen when no
  // file exists.
  EXPECT_EQ(engine.scheduler.limits(), (Limits{3, 4, 7, 0}));
  // One entry per case, because the duplicate plain task is not added.
  EXPECT_EQ(engine.board.registry.clone_all().size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto entry = engine.board.registry.find(c.id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->done().load(), c.done);
    EXPECT_EQ(entry->paused().load(), c.paused);
    EXPECT_EQ(entry->waiting_for_connection.load(), c.waiting);
    EXPECT_EQ(entry->cancelled().load(), c.cancelled);
    EXPECT_EQ(entry->error().get(), c.error);
    EXPECT_EQ(entry->owner.get(), std::string("o-") + c.id);
    EXPECT_EQ(entry->transferred().load(), 3u);
    EXPECT_TRUE(entry->prepared.load());
    // Restoring only sets state, so no entry comes back running.
    EXPECT_FALSE(entry->running.load());
  }
}

TEST_F(JournalFixture, AnUnusableJournalIsReportedKeptAndLocksOutWrites) {
  struct Case {
    const char* name;
    std::string text;
    std::string display;
  };
  // Four ways a file can be unusable: an unknown version, a later task with no done field, a
  // global concurrency of 0, and text after the JSON.
  const Case cases[] = {
      {"version 2", journal("", "{}", 2), "error.fallback: unsupported transfer journal version"},
      {"second task without done",
       journal(task("a", R"("done":false,"paused":false)") + "," + task("b", R"("paused":false)")),
       "error.fallback: read transfer journal: missing field `done` at line 1 column"},
      {"global concurrency 0",
       journal(task("a", R"("done":false,"paused":false)"), R"({"globalConcurrency":0})"),
       "error.fallback: concurrency limits must be global 1–32 and per host 1–16"},
      {"trailing garbage", journal("") + " x",
       "error.fallback: read transfer journal: trailing characters at line 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh engine for each case, so one case's lockout cannot carry into the next.
    TransferEngine fresh(sessions.directory(), std::make_shared<testing::FakeClock>());
    write_file(file(), c.text);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load_transfer_journal(fresh, folder));
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();
    // The stderr report carries the same display text that is stored as the load error.
    EXPECT_THAT(stderr_text, ::testing::StartsWith("Transfer journal unavailable: " + c.display));
    EXPECT_TRUE(stderr_text.ends_with("\n"));
    ASSERT_TRUE(fresh.journal.load_error());
    EXPECT_THAT(*fresh.journal.load_error(), ::testing::StartsWith(c.display));
    EXPECT_TRUE(fresh.board.registry.clone_all().empty()) << "nothing of the file is restored";
    EXPECT_EQ(fresh.scheduler.limits(), Limits{});

    // Even with a task to write, both kinds of write refuse and report the load error, and the
    // unusable file stays as it was.
    fresh.board.registry.create().second->spec().set(testing::upload_spec("s", "/a", "/b"));
    auto written = fresh.journal.persist();
    ASSERT_FALSE(written);
    EXPECT_EQ(parse_app_error(written.error()), parse_app_error(*fresh.journal.load_error()));
    EXPECT_FALSE(fresh.journal.persist_before_start("any"));
    EXPECT_EQ(read_file(file()), c.text) << "the file is untouched";
  }
}

TEST_F(JournalFixture, WritesCompactPrivateTextOnlyWhenItChanged) {
  const fs::path nested = folder / "deeper" / "still";
  ASSERT_TRUE(load_transfer_journal(engine, nested)) << "a missing file is an empty journal";
  // The defaults when no file exists: global 8, per host 4, and the last two limits 0.
  EXPECT_EQ(engine.scheduler.limits(), (Limits{8, 4, 0, 0}));
  auto [id, entry] = engine.board.registry.create();
  engine.board.registry.create();  // no spec: not written
  entry->spec().set(testing::upload_spec("s", "/a", "/b"));

  ASSERT_TRUE(engine.journal.persist());
  // The second persist finds nothing changed and writes nothing, so the count stays at 1.
  ASSERT_TRUE(engine.journal.persist());
  EXPECT_EQ(engine.journal.file_writes(), 1u);
  const fs::path path = nested / "transfers.json";
  const std::string text = read_file(path);
  EXPECT_EQ(text, journal_text(engine.capture_journal()));
  // The text is compact, with no space or newline anywhere.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  auto restored = parse_journal_text(text);
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->tasks.size(), 1u);
  EXPECT_EQ(restored->tasks[0].id, id);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the owner may read or write the journal.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Progress alone does not hold up a start; anything else does.
  entry->transferred().store(500);
  entry->total().store(4096);
  // Only progress changed, so persist_before_start skips the write and the count stays at 1.
  ASSERT_TRUE(engine.journal.persist_before_start(id));
  EXPECT_EQ(engine.journal.file_writes(), 1u);
  entry->paused().store(true);
  // A changed pause flag forces a write before the start, and the progress stored earlier goes
  // into it.
  ASSERT_TRUE(engine.journal.persist_before_start(id));
  EXPECT_EQ(engine.journal.file_writes(), 2u);
  auto recorded = read_transfer_journal(path);
  ASSERT_TRUE(recorded && *recorded);
  EXPECT_TRUE((*recorded)->tasks[0].paused);
  EXPECT_EQ((*recorded)->tasks[0].transferred, 500u) << "progress rides along";
  EXPECT_EQ((*recorded)->tasks[0].total, 4096u);
  EXPECT_TRUE(leftovers(nested).empty());
}

TEST_F(JournalFixture, AFailedWriteLeavesTheOldStateAndNoTemporary) {
  ASSERT_TRUE(load_transfer_journal(engine, folder));
  engine.board.registry.create().second->spec().set(testing::upload_spec("s", "/a", "/b"));
  // A non-empty folder where the journal goes: the rename fails.
  fs::create_directory(file());
  write_file(file() / "keep", "k");
  // A rename onto a non-empty directory fails, so persist reports the OS error and leaves no
  // temporary file behind.
  auto written = engine.journal.persist();
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), ::testing::StartsWith("failed to persist temporary file: "));
  EXPECT_THAT(written.error(), ::testing::HasSubstr("(os error "));
  EXPECT_EQ(read_file(file() / "keep"), "k");
  EXPECT_TRUE(leftovers(folder).empty());
  fs::remove_all(file());
  EXPECT_TRUE(engine.journal.persist()) << "a failed write is retried by the next call";
  // The failed attempt is not counted, so the retry is the first file write.
  EXPECT_EQ(engine.journal.file_writes(), 1u);

  // A parent that is a file.
  write_file(folder / "plain", "x");
  // When the parent path runs through a regular file, the error is ENOTDIR's own text.
  auto blocked = write_journal_file(folder / "plain" / "transfers.json", "{}");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), os_error_text(ENOTDIR));
  // A bare relative name has no parent folder to hold a temporary file.
  auto no_parent = write_journal_file("transfers.json", "{}");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error(), "transfer journal has no parent");
}

TEST_F(JournalFixture, AKilledWriterLeavesTheOldOrTheNewTextWhole) {
  // The two texts differ in length and in bytes, so a mix of them or a cut-off text shows as
  // neither one.
  const std::string texts[] = {std::string(200'000, 'a'), std::string(150'000, 'b')};
  ASSERT_TRUE(write_journal_file(file(), texts[0]));
  // A fixed seed makes the kill times the same on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child rewrites the file forever, alternating the texts, and is only ever killed, never
      // returning into the test.
      for (int i = 1;; ++i) static_cast<void>(write_journal_file(file(), texts[i % 2]));
    }
    ::usleep(std::uniform_int_distribution<unsigned>(0, 4000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = read_file(file());
    EXPECT_TRUE(now == texts[0] || now == texts[1])
        << "round " << round << ": " << now.size() << " bytes";
    // Temporary files left by the killed writer are removed before the next round.
    for (const auto& name : leftovers(folder)) fs::remove(folder / name);
  }
}

// What a folder sync leaves behind: finished transfers that stay in the journal. A change
// to one more transfer must cost that transfer's record, not a copy of all of them.
TEST_F(JournalFixture, AChangeCostsItsOwnRecordNotTheWholeJournal) {
  ASSERT_TRUE(load_transfer_journal(engine, folder));
  auto add = [&](int n) {
    auto [id, entry] = engine.board.registry.create();
    entry->spec().set(
        testing::upload_spec("s", "/l/" + std::to_string(n), "/r/" + std::to_string(n)));
    return std::make_pair(id, entry);
  };
  // A hundred finished transfers make the journal big enough that one rewrite costs more than many
  // single records.
  for (int n = 0; n < 100; ++n) add(n).second->done().store(true);
  ASSERT_TRUE(engine.journal.persist());
  const std::uint64_t whole = fs::file_size(file());
  const std::uint64_t writes_before = engine.journal.file_writes();
  const std::uint64_t bytes_before = engine.journal.bytes_written();

  // Twenty more, each written when it starts and when it ends.
  for (int n = 100; n < 120; ++n) {
    auto [id, entry] = add(n);
    // persist(id) looks at this transfer alone and appends its record to the log.
    ASSERT_TRUE(engine.journal.persist(id));
    entry->transferred().store(n);
    entry->done().store(true);
    ASSERT_TRUE(engine.journal.persist(id));
  }
  EXPECT_EQ(engine.journal.file_writes() - writes_before, 40u) << "each change durable at once";
  EXPECT_LT(engine.journal.bytes_written() - bytes_before, whole)
      << "forty changes cost less than one rewrite of the journal";

  // The log never outgrows the journal's whole text: past that, the file is replaced and the
  // log begun anew.
  const fs::path log = change_log_path(file());
  auto [moving_id, moving] = add(120);
  // Only the moving transfer's counter grows, by a few digits.
  const std::size_t whole_text = journal_text(engine.capture_journal()).size() + 8;
  // The file's size changes only when the log has reached the whole text and the file is replaced.
  // The loop runs until that happens and gives up after 2000 steps.
  for (int step = 1; fs::file_size(file()) == whole; ++step) {
    ASSERT_LT(step, 2000) << "the file was never replaced";
    moving->transferred().store(step);
    ASSERT_TRUE(engine.journal.persist(moving_id));
    // The log stays within the whole text at every step.
    EXPECT_LE(fs::file_size(log), whole_text);
  }

  auto recorded = read_transfer_journal(file());
  ASSERT_TRUE(recorded && *recorded);
  Journal live = engine.capture_journal();
  ASSERT_EQ(live.tasks.size(), 121u);
  // Both sides are sorted by id, because the file and the registry need not keep tasks in the same
  // order.
  std::ranges::sort(live.tasks, {}, &Task::id);
  std::ranges::sort((*recorded)->tasks, {}, &Task::id);
  EXPECT_EQ(**recorded, live);
}

// A change is in the log only where the log continues the file: lines from before the file
// was last replaced are passed over, and a last line cut short by a crash is dropped. A
// complete line that cannot be read locks the journal out like an unreadable file.
TEST_F(JournalFixture, TheLogAppliesWhereItContinuesTheFile) {
  const std::string text = journal(task("a", R"("done":false,"paused":true)") + "," +
                                   task("b", R"("done":true,"paused":false)"));
  write_file(file(), text);
  // A log line continues this file only when its after field matches the digest of this file's
  // text.
  const std::string after = digest_text(digest_of(text));
  // This line continues the file: it sets global concurrency to 5, marks a done, adds c and
  // forgets b.
  const std::string continuing =
      R"({"after":")" + after + R"(","limits":{"globalConcurrency":5},"tasks":[)" +
      task("a", R"("done":true,"paused":false)") + "," +
      task("c", R"("done":false,"paused":true)") + R"(],"forgotten":["b"]})" + "\n";
  // This after value does not match the file's digest, so its task d and its forgetting of a are
  // passed over.
  const std::string stale = R"({"after":"0000000000000000","tasks":[)" +
                            task("d", R"("done":true,"paused":false)") + R"(],"forgotten":["a"]})" +
                            "\n";
  // An unfinished last line, as a crash would leave it. It is dropped.
  const std::string cut_short = R"({"after":")" + after + R"(","tasks":[{"id":"e")";
  write_file(change_log_path(file()), stale + continuing + cut_short);

  ASSERT_TRUE(load_transfer_journal(engine, folder));
  EXPECT_EQ(engine.scheduler.limits().global_concurrency, 5u);
  std::set<std::string> ids;
  for (const auto& [id, entry] : engine.board.registry.clone_all()) ids.insert(id);
  // b is forgotten and c added, while d and e never apply.
  EXPECT_EQ(ids, (std::set<std::string>{"a", "c"}));
  EXPECT_TRUE(engine.board.registry.find("a")->done().load());
  EXPECT_TRUE(engine.board.registry.find("c")->paused().load());

  TransferEngine fresh(sessions.directory(), std::make_shared<testing::FakeClock>());
  const std::string broken = continuing + R"({"after":")" + after + R"(","tasks":[1]})" + "\n";
  write_file(change_log_path(file()), broken);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load_transfer_journal(fresh, folder));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::StartsWith("Transfer journal unavailable: error.fallback: read transfer "
                                    "journal: transfers.json.log line 2: invalid type: integer"));
  EXPECT_TRUE(fresh.board.registry.clone_all().empty());
  // A failed load changes neither the file nor the log.
  EXPECT_EQ(read_file(file()), text);
  EXPECT_EQ(read_file(change_log_path(file())), broken);
}

// A writer killed at any moment: everything a write had reported durable is restored,
// whether it was in the log, in a file that replaced it, or both; several runs continue
// one after another on what the last one left.
TEST_F(JournalFixture, AKilledWriterLosesNothingItReportedDurable) {
  // What the writer told the parent about one id before it was killed.
  struct Acknowledged {
    // The last count reported durable. The restored count must be at least this.
    std::uint64_t transferred = 0;
    bool forgotten = false;
    // The writer was killed while it wrote this removal: either state is right.
    bool forgetting = false;
  };
  // Kept across rounds, because each round's writer goes on from what the last one left on disk.
  std::map<std::string, Acknowledged> acknowledged;
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Acks flow from the writer child to the parent over this pipe, one line per report.
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acks[0]);
      TransferEngine writer(sessions.directory(), std::make_shared<testing::FakeClock>());
      // Each exit code names the step that failed, and the status check below prints it.
      if (!load_transfer_journal(writer, folder)) ::_exit(3);
      std::vector<std::pair<std::string, TransferHandle>> live;
      for (const auto& pair : writer.board.registry.clone_all()) live.push_back(pair);
      auto acknowledge = [&](const std::string& line) {
        if (::write(acks[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
          ::_exit(4);
      };
      for (std::uint64_t step = 1;; ++step) {
        std::string id;
        // On every seventh step, once more than four transfers are live, the oldest is removed and
        // the removal persisted. forgetting is sent before the write and forgot after it, so a
        // kill between the two allows either outcome.
        if (step % 7 == 0 && live.size() > 4) {
          id = live.front().first;
          writer.board.registry.remove(id);
          live.erase(live.begin());
          acknowledge("forgetting " + id + "\n");
          if (!writer.journal.persist(id)) ::_exit(5);
          acknowledge("forgot " + id + "\n");
          continue;
        }
        // Every third step updates the transfer picked by step modulo the live count, raising its
        // count and marking it done. Every other step adds a new transfer.
        if (step % 3 == 0 && !live.empty()) {
          auto& [old_id, entry] = live[step % live.size()];
          id = old_id;
          entry->transferred().store(entry->transferred().load() + step);
          entry->done().store(true);
        } else {
          auto [new_id, entry] = writer.board.registry.create();
          // Records of different sizes, so that the file is replaced now and then.
          entry->spec().set(testing::upload_spec("s", "/l/" + std::string(step % 50 * 20, 'x'),
                                                 "/r/" + std::to_string(step)));
          entry->transferred().store(step);
          live.emplace_back(new_id, entry);
          id = new_id;
        }
        if (!writer.journal.persist(id)) ::_exit(6);
        const auto entry = writer.board.registry.find(id);
        // The put line is sent only after persist returns, so it claims only what was already
        // durable.
        acknowledge("put " + id + " " + std::to_string(entry->transferred().load()) + "\n");
      }
    }
    ::close(acks[1]);
    std::string received;
    // The kill comes a random time after the writer's first durable write, so that a slow
    // start on a busy machine does not leave a round with nothing to check.
    const auto kill_after =
        std::chrono::milliseconds(std::uniform_int_distribution(30, 300)(random));
    // A 30-second limit while no ack has come. The first ack resets it to now plus kill_after.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool writing = false;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{acks[0], POLLIN, 0};
      // Polls in 5 ms slices, so the deadline is checked again while nothing arrives.
      if (::poll(&ready, 1, 5) <= 0) continue;
      const ssize_t got = ::read(acks[0], buffer, sizeof buffer);
      // A read of zero or less means the writer has gone, so the loop stops waiting.
      if (got <= 0) break;
      received.append(buffer, static_cast<std::size_t>(got));
      if (!writing) {
        writing = true;
        deadline = std::chrono::steady_clock::now() + kill_after;
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << WEXITSTATUS(status);
    // Acks written just before the kill are still in the pipe, so they are drained after the
    // writer is reaped.
    for (ssize_t got; (got = ::read(acks[0], buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(acks[0]);
    std::istringstream lines(received);
    // Each line is an op and an id, and put lines also carry the count.
    for (std::string op, id; lines >> op >> id;) {
      Acknowledged& state = acknowledged[id];
      if (op == "forgetting") {
        state.forgetting = true;
      } else if (op == "forgot") {
        state.forgetting = false;
        state.forgotten = true;
      } else {
        lines >> state.transferred;
      }
    }

    // The journal is read the way a restart reads it, log included.
    auto recorded = read_transfer_journal(file());
    ASSERT_TRUE(recorded) << recorded.error();
    std::map<std::string, std::uint64_t> restored;
    // No file at all only while nothing was reported durable yet.
    if (*recorded) {
      for (const Task& task : (*recorded)->tasks) restored[task.id] = task.transferred;
    }
    for (auto& [id, state] : acknowledged) {
      SCOPED_TRACE(id);
      if (state.forgotten) {
        EXPECT_FALSE(restored.contains(id));
        continue;
      }
      if (state.forgetting) {
        // Decided now: the next run goes on from whichever it finds.
        state.forgotten = !restored.contains(id);
        state.forgetting = false;
        if (state.forgotten) continue;
      }
      ASSERT_TRUE(restored.contains(id));
      // At least the acknowledged count: a later write may have reached the disk before its ack
      // went out.
      EXPECT_GE(restored[id], state.transferred);
    }
    for (const auto& name : leftovers(folder)) fs::remove(folder / name);
  }
  EXPECT_GT(acknowledged.size(), 20u) << "the rounds wrote too little to show anything";
}

// Each step changes what the one before recorded: a stored task text that outlives its
// change (or an id that comes back with other content) would show as a different text.
TEST(RecordedJournalTest, ChangesAndTheWholeTextOfEveryStep) {
  // The remote path holds quotes, so each step also covers escaping in the stored text.
  auto task = [](std::string id, std::string local) {
    Task made;
    made.id = std::move(id);
    made.spec = testing::upload_spec("s", std::move(local), "/r/\"quoted\"");
    return made;
  };
  Journal journal;
  struct Step {
    std::string name;
    std::function<void()> change;
    std::size_t changed, forgotten;
  };
  std::vector<Step> steps = {
      {"no tasks", [] {}, 0, 0},
      {"two tasks, one with bytes that are not UTF-8",
       [&] {
         // One local path holds a byte that is not valid UTF-8, so the text must carry it and
         // still match journal_text.
         journal.tasks = {task("b", "/l/b"), task("a", "/l/\xff")};
       },
       2, 0},
      {"a task's counters and outcome",
       [&] {
         journal.tasks[0].transferred = 4096;
         journal.tasks[0].done = true;
         journal.tasks[0].details.push_back({"/l/b", std::nullopt, "failed", "no"});
       },
       1, 0},
      {"the limits", [&] { journal.limits.bytes_per_second = 1000; }, 0, 0},
      {"a task gone, another new",
       [&] {
         // a stays as it was, c is new and b is gone: one changed and one forgotten.
         journal.tasks = {journal.tasks[1], task("c", "/l/c")};
       },
       1, 1},
      {"a gone id back with other content", [&] { journal.tasks.push_back(task("b", "/l/z")); }, 1,
       0},
      {"no tasks again", [&] { journal.tasks.clear(); }, 0, 3},
  };
  RecordedJournal recorded;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    // A null name list means the whole journal is compared with what was recorded.
    JournalChange change = recorded.change_to(journal, nullptr);
    EXPECT_EQ(change.tasks.size(), step.changed);
    EXPECT_EQ(change.forgotten.size(), step.forgotten);
    // Joins the pieces that write_text hands its callback into one string. A pending change is
    // written as if it were already applied.
    auto text_of = [&](const JournalChange* pending) {
      std::string text;
      EXPECT_TRUE(recorded.write_text(
          [&](std::string_view piece) -> Result<void> {
            text += piece;
            return {};
          },
          pending));
      return text;
    };
    const std::string before_apply = text_of(&change);
    recorded.apply(std::move(change));
    EXPECT_TRUE(recorded.change_to(journal, nullptr).empty()) << "nothing left to write";

    const std::string text = text_of(nullptr);
    EXPECT_EQ(before_apply, text) << "the text written ahead of the change";
    Journal in_id_order = journal;
    std::ranges::sort(in_id_order.tasks, {}, &Task::id);
    // The whole text equals journal_text of the tasks sorted by id, so the recorded text is kept
    // in id order.
    EXPECT_EQ(text, journal_text(in_id_order));
    // text_size follows the text exactly, which the log's size bound relies on.
    EXPECT_EQ(recorded.text_size(), text.size());
  }
}

// A write for named transfers looks at those alone: the others are neither rewritten nor
// taken for forgotten.
TEST(RecordedJournalTest, ANamedChangeLeavesTheOtherTasksAlone) {
  Journal journal;
  for (const char* id : {"a", "b", "c"}) {
    Task made;
    made.id = id;
    journal.tasks.push_back(made);
  }
  RecordedJournal recorded;
  // All three tasks are recorded first.
  recorded.apply(recorded.change_to(journal, nullptr));
  Journal captured;
  captured.tasks = {journal.tasks[1]};
  captured.tasks[0].done = true;
  const std::vector<std::string> named = {"b", "c"};  // "c" left the registry
  // Only b and c are looked at. a is missing from the capture but was not named, so it stays.
  JournalChange change = recorded.change_to(captured, &named);
  ASSERT_EQ(change.tasks.size(), 1u);
  EXPECT_EQ(change.tasks[0].task.id, "b");
  // c was named but is missing from the capture, so it is forgotten.
  EXPECT_EQ(change.forgotten, std::vector<std::string>{"c"});
  recorded.apply(std::move(change));
  ASSERT_NE(recorded.find("a"), nullptr);
  EXPECT_TRUE(recorded.find("b")->done);
  EXPECT_EQ(recorded.find("c"), nullptr);
}

TEST(JournalCoalescing, ConcurrentWritersShareWritesAndEachSeesItsChange) {
  char pattern[] = "/tmp/ombrel-journal-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  std::mutex mutex;
  std::set<std::string> ids;
  // The capture ignores the names it is given and returns every id inserted so far, taken under
  // the mutex.
  TransferJournal journal([&](const std::vector<std::string>*) {
    // A slow capture, so that callers pile up behind the write under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Journal out;
    std::lock_guard lock(mutex);
    for (const auto& id : ids) {
      Task task;
      task.id = id;
      out.tasks.push_back(task);
    }
    return out;
  });
  journal.set_path(folder / "transfers.json");
  constexpr int kWriters = 24;
  constexpr int kRounds = 4;
  std::atomic<int> unseen{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        const std::string id = std::to_string(w) + "-" + std::to_string(r);
        {
          std::lock_guard lock(mutex);
          ids.insert(id);
        }
        // Each writer adds its id and then persists. Whether this call wrote or joined a write
        // already under way, the id must be on disk once persist returns.
        if (!journal.persist()) {
          ++unseen;
          continue;
        }
        // Another writer may be cutting the log short while it is read: read again.
        auto recorded = read_transfer_journal(folder / "transfers.json");
        for (int retry = 0; !recorded && retry < 100; ++retry) {
          recorded = read_transfer_journal(folder / "transfers.json");
        }
        if (!recorded || !*recorded ||
            std::ranges::none_of((*recorded)->tasks,
                                 [&](const Task& task) { return task.id == id; })) {
          ++unseen;
        }
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(unseen.load(), 0);
  // Fewer file writes than half the persist calls shows that waiting callers share one write.
  EXPECT_LT(journal.file_writes(), static_cast<std::uint64_t>(kWriters * kRounds) / 2);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace ombrel::transfers
