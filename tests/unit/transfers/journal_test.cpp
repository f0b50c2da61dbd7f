#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/unit/transfers/transfer_test_support.hpp"
#include "transfers/journal_file.hpp"
#include "transfers/journal_load.hpp"
#include "transfers/journal_text_cache.hpp"
#include "transfers/record_write.hpp"

namespace ombrel::transfers {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) {
    if (item.path().filename().string().starts_with(".tmp"))
      names.push_back(item.path().filename());
  }
  return names;
}

const std::string kSpec =
    R"({"direction":"upload","kind":"file","session_id":"s","local_path":"/l","remote_path":"/r"})";

std::string task(const std::string& id, const std::string& flags,
                 const std::string& error = "null") {
  return R"({"id":")" + id + R"(","spec":)" + kSpec +
         R"(,"presentation":{"hostId":"h"},"owner":"o-)" + id +
         R"(","upload":{},"transferred":3,"total":9,"error":)" + error +
         R"(,"prepared":true,"managed":false,)" + flags + "}";
}

std::string journal(const std::string& tasks, const std::string& limits = "{}", int version = 1) {
  return R"({"version":)" + std::to_string(version) + R"(,"limits":)" + limits + R"(,"tasks":[)" +
         tasks + "]}";
}

struct JournalFixture : ::testing::Test {
  fs::path folder;
  testing::FakeSessions sessions;
  TransferEngine engine{sessions.directory(), std::make_shared<testing::FakeClock>()};

  void SetUp() override {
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
  EXPECT_EQ(engine.scheduler.limits(), (Limits{3, 4, 7, 0}));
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
    EXPECT_FALSE(entry->running.load());
  }
}

TEST_F(JournalFixture, AnUnusableJournalIsReportedKeptAndLocksOutWrites) {
  struct Case {
    const char* name;
    std::string text;
    std::string display;
  };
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
    TransferEngine fresh(sessions.directory(), std::make_shared<testing::FakeClock>());
    write_file(file(), c.text);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load_transfer_journal(fresh, folder));
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(stderr_text, ::testing::StartsWith("Transfer journal unavailable: " + c.display));
    EXPECT_TRUE(stderr_text.ends_with("\n"));
    ASSERT_TRUE(fresh.journal.load_error());
    EXPECT_THAT(*fresh.journal.load_error(), ::testing::StartsWith(c.display));
    EXPECT_TRUE(fresh.board.registry.clone_all().empty()) << "nothing of the file is restored";
    EXPECT_EQ(fresh.scheduler.limits(), Limits{});

    fresh.board.registry.create().second->spec().set(testing::upload_spec("s", "/a", "/b"));
    auto written = fresh.journal.persist();
    ASSERT_FALSE(written);
    EXPECT_EQ(parse_app_error(written.error()), parse_app_error(*fresh.journal.load_error()));
    EXPECT_FALSE(fresh.journal.persist_before_start());
    EXPECT_EQ(read_file(file()), c.text) << "the file is untouched";
  }
}

TEST_F(JournalFixture, WritesCompactPrivateTextOnlyWhenItChanged) {
  const fs::path nested = folder / "deeper" / "still";
  ASSERT_TRUE(load_transfer_journal(engine, nested)) << "a missing file is an empty journal";
  EXPECT_EQ(engine.scheduler.limits(), (Limits{8, 4, 0, 0}));
  auto [id, entry] = engine.board.registry.create();
  engine.board.registry.create();  // no spec: not written
  entry->spec().set(testing::upload_spec("s", "/a", "/b"));

  ASSERT_TRUE(engine.journal.persist());
  ASSERT_TRUE(engine.journal.persist());
  EXPECT_EQ(engine.journal.file_writes(), 1u);
  const fs::path path = nested / "transfers.json";
  const std::string text = read_file(path);
  EXPECT_EQ(text, journal_text(engine.capture_journal()));
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos);
  auto restored = parse_journal_text(text);
  ASSERT_TRUE(restored);
  ASSERT_EQ(restored->tasks.size(), 1u);
  EXPECT_EQ(restored->tasks[0].id, id);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Progress alone does not hold up a start; anything else does.
  entry->transferred().store(500);
  entry->total().store(4096);
  ASSERT_TRUE(engine.journal.persist_before_start());
  EXPECT_EQ(engine.journal.file_writes(), 1u);
  entry->paused().store(true);
  ASSERT_TRUE(engine.journal.persist_before_start());
  EXPECT_EQ(engine.journal.file_writes(), 2u);
  EXPECT_EQ(parse_journal_text(read_file(path))->tasks[0].transferred, 500u)
      << "progress rides along";
  EXPECT_EQ(parse_journal_text(read_file(path))->tasks[0].total, 4096u);
  EXPECT_TRUE(leftovers(nested).empty());
}

TEST_F(JournalFixture, AFailedWriteLeavesTheOldStateAndNoTemporary) {
  ASSERT_TRUE(load_transfer_journal(engine, folder));
  engine.board.registry.create().second->spec().set(testing::upload_spec("s", "/a", "/b"));
  // A non-empty folder where the journal goes: the rename fails.
  fs::create_directory(file());
  write_file(file() / "keep", "k");
  auto written = engine.journal.persist();
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error(), ::testing::StartsWith("failed to persist temporary file: "));
  EXPECT_THAT(written.error(), ::testing::HasSubstr("(os error "));
  EXPECT_EQ(read_file(file() / "keep"), "k");
  EXPECT_TRUE(leftovers(folder).empty());
  fs::remove_all(file());
  EXPECT_TRUE(engine.journal.persist()) << "a failed write is retried by the next call";
  EXPECT_EQ(engine.journal.file_writes(), 1u);

  // A parent that is a file.
  write_file(folder / "plain", "x");
  auto blocked = write_journal_file(folder / "plain" / "transfers.json", "{}");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), os_error_text(ENOTDIR));
  auto no_parent = write_journal_file("transfers.json", "{}");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error(), "transfer journal has no parent");
}

TEST_F(JournalFixture, AKilledWriterLeavesTheOldOrTheNewTextWhole) {
  const std::string texts[] = {std::string(200'000, 'a'), std::string(150'000, 'b')};
  ASSERT_TRUE(write_journal_file(file(), texts[0]));
  std::mt19937 random(7);
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 1;; ++i) static_cast<void>(write_journal_file(file(), texts[i % 2]));
    }
    ::usleep(std::uniform_int_distribution<unsigned>(0, 4000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string now = read_file(file());
    EXPECT_TRUE(now == texts[0] || now == texts[1])
        << "round " << round << ": " << now.size() << " bytes";
    for (const auto& name : leftovers(folder)) fs::remove(folder / name);
  }
}

// Each step changes what the one before wrote: a cached task text that outlives its change
// (or an id that comes back with other content) would show as a different file.
TEST(JournalTextCacheTest, GivesTheWholeTextOfEveryStep) {
  auto task = [](std::string id, std::string local) {
    Task made;
    made.id = std::move(id);
    made.spec = testing::upload_spec("s", std::move(local), "/r/\"quoted\"");
    return made;
  };
  Journal journal;
  std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"no tasks", [] {}},
      {"two tasks, one with bytes that are not UTF-8",
       [&] {
         journal.tasks = {task("a", "/l/a"), task("b", "/l/\xff")};
       }},
      {"a task's counters and outcome",
       [&] {
         journal.tasks[0].transferred = 4096;
         journal.tasks[0].done = true;
         journal.tasks[0].details.push_back({"/l/a", std::nullopt, "failed", "no"});
       }},
      {"the limits", [&] { journal.limits.bytes_per_second = 1000; }},
      {"a task gone, another new",
       [&] {
         journal.tasks = {journal.tasks[1], task("c", "/l/c")};
       }},
      {"a gone id back with other content", [&] { journal.tasks.push_back(task("a", "/l/z")); }},
      {"no tasks again", [&] { journal.tasks.clear(); }},
  };
  JournalTextCache cache;
  for (const auto& [name, change] : steps) {
    SCOPED_TRACE(name);
    change();
    EXPECT_EQ(cache.text_of(journal), journal_text(journal));
  }
}

TEST(JournalCoalescing, ConcurrentWritersShareWritesAndEachSeesItsChange) {
  char pattern[] = "/tmp/ombrel-journal-XXXXXX";
  const fs::path folder = ::mkdtemp(pattern);
  std::mutex mutex;
  std::set<std::string> ids;
  TransferJournal journal([&] {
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
        if (!journal.persist()) {
          ++unseen;
          continue;
        }
        const std::string text = read_file(folder / "transfers.json");
        if (text.find("\"" + id + "\"") == std::string::npos) ++unseen;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(unseen.load(), 0);
  EXPECT_LT(journal.file_writes(), static_cast<std::uint64_t>(kWriters * kRounds) / 2);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace ombrel::transfers
