/*
 * Tests the local watch at three levels: LocalChanges folding filesystem events into a bounded set
 * of root-relative paths, decode_inotify_events parsing raw inotify records, and LocalWatchService
 * watching real temporary folders through the kernel. The unit tests feed events by hand. The
 * service tests change files on disk and poll with eventually until the collection shows the
 * expected paths, because events arrive on their own schedule. start_local_watch returns a
 * LocalWatchState whose changes collection is read with take; once its watcher is reset, that
 * collection gets nothing more. The fixture remembers paths expected in earlier steps, so late
 * events from those steps do not fail later checks.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include "sync/local_watch/inotify_events.hpp"
#include "sync/local_watch/local_changes.hpp"
#include "sync/local_watch/local_watch_service.hpp"
#include "sync/local_watch/local_watch_state.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::sync {
namespace {

namespace fs = std::filesystem;
using Kind = LocalFsEvent::Kind;

// Builds a kChange event for the given paths, with the remaining LocalFsEvent fields at their
// defaults, as the plain-change cases need.
LocalFsEvent change(std::vector<fs::path> paths) { return {Kind::kChange, std::move(paths)}; }

// Lays out one raw inotify record: a 16-byte header with wd at offset 0, mask at 4, the cookie
// left zero at 8 and the name length at 12, followed by the name and pad NUL bytes; record(3,
// mask, "dir", 5) is 16 + 3 + 5 = 24 bytes with length 8.
std::string record(std::int32_t wd, std::uint32_t mask, std::string_view name, std::size_t pad) {
  std::string bytes(16, '\0');
  // The length counts the padding as well as the name, so a decoder must strip the trailing NULs
  // to get "dir" back.
  const std::uint32_t length = static_cast<std::uint32_t>(name.size() + pad);
  std::memcpy(bytes.data(), &wd, 4);
  std::memcpy(bytes.data() + 4, &mask, 4);
  std::memcpy(bytes.data() + 12, &length, 4);
  bytes += name;
  bytes.append(pad, '\0');
  return bytes;
}

// Polls every 10 ms for up to 30 seconds, then checks once more after the deadline so that a
// condition which became true during the last sleep still counts.
template <class Condition>
bool eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// Opens the file for writing, creating or truncating it, and writes one byte, so the file changes
// on disk.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Each case runs in a fresh LocalChanges. Paths outside the root are ignored, including siblings
// sharing its text prefix such as /data/root2. An event naming the root itself (with or without a
// slash), one with no path, or one with either flag set makes take return nullopt, and a later
// good event does not undo that.
TEST(LocalChangesTest, CollectsPathsBelowTheRootAndDiscardsWhatItCannotVouchFor) {
  const fs::path root = "/data/root";
  struct Case {
    const char* name;
    std::vector<LocalFsEvent> events;
    std::optional<RelativePaths> expected;  // nothing: discarded
  };
  // kAccess events add no paths, so a collection that saw only this event yields an empty set
  // rather than nullopt.
  const LocalFsEvent access{Kind::kAccess, {"/data/root/read.txt"}};
  const Case cases[] = {
      {"changes",
       {change({"/data/root/a.txt"}), change({"/data/root/d/b.txt", "/data/root/a.txt"})},
       RelativePaths{"a.txt", "d/b.txt"}},
      {"sibling with the same prefix",
       {change({"/data/root2/x", "/data/rootx", "/data/r"})},
       RelativePaths{}},
      {"access only", {access}, RelativePaths{}},
      {"the root itself", {change({"/data/root/a"}), change({"/data/root"})}, std::nullopt},
      {"the root with a slash", {change({"/data/root/"})}, std::nullopt},
      {"no path", {change({})}, std::nullopt},
      {"rescan", {LocalFsEvent{Kind::kChange, {"/data/root/a"}, true, false}}, std::nullopt},
      {"error", {LocalFsEvent{Kind::kChange, {"/data/root/a"}, false, true}}, std::nullopt},
      {"discarded stays so",
       {LocalFsEvent{Kind::kChange, {}, true, false}, change({"/data/root/a"})},
       std::nullopt},
  };
  // A fresh collection per case keeps one case's discarded state from leaking into the next.
  for (const Case& c : cases) {
    LocalChanges changes;
    for (const LocalFsEvent& event : c.events) changes.on_event(root, event);
    EXPECT_EQ(changes.take(), c.expected) << c.name;
  }
}

// The 4097th distinct path marks the collection discarded and drops what it held, so holds no
// longer finds "4095". announce counts entries by vector length, not by distinct names: one seen
// path plus 4095 announced entries reaches exactly 4096 and passes, while 4097 entries all naming
// "x" still discard.
TEST(LocalChangesTest, HoldsAtMost4096PathsWithTheRunsAnnouncementsCounted) {
  const fs::path root = "/r";
  LocalChanges changes;
  for (int n = 0; n < 4096; ++n) changes.on_event(root, change({root / std::to_string(n)}));
  EXPECT_FALSE(changes.discarded());
  EXPECT_TRUE(changes.holds("4095"));
  changes.on_event(root, change({root / "one-more"}));
  EXPECT_TRUE(changes.discarded());
  EXPECT_FALSE(changes.holds("4095"));

  LocalChanges announced;
  announced.on_event(root, change({root / "seen"}));
  announced.announce(std::vector<fs::path>(4095, "written"));
  EXPECT_EQ(announced.take(), (RelativePaths{"seen", "written"}));
  announced.announce(std::vector<fs::path>(4097, "x"));
  EXPECT_FALSE(announced.take());
}

// The overflow record, with watch -1 and an empty name, decodes as an event like any other.
TEST(InotifyEventsTest, ReadsRecordsAndNotesATruncatedTail) {
  const std::string bytes = record(3, IN_CREATE | IN_ISDIR, "dir", 5) +
                            record(-1, IN_Q_OVERFLOW, "", 0) + record(4, IN_MODIFY, "f.txt", 3);
  InotifyRead read = decode_inotify_events(bytes);
  ASSERT_EQ(read.events.size(), 3u);
  EXPECT_FALSE(read.truncated);
  EXPECT_EQ(read.events[0].watch, 3);
  EXPECT_EQ(read.events[0].name, "dir");
  EXPECT_EQ(read.events[1].watch, -1);
  EXPECT_EQ(read.events[1].mask, static_cast<std::uint32_t>(IN_Q_OVERFLOW));
  EXPECT_EQ(read.events[2].name, "f.txt");

  // Cut inside the last record's header, then inside its name.
  const std::size_t last = bytes.size() - 24;
  // The last record is 16 + 5 + 3 = 24 bytes. Cuts of 1 and 15 bytes end inside its header and a
  // cut of 17 ends inside its name; each time, the first two records come back whole and truncated
  // is set.
  for (std::size_t cut : {1u, 15u, 17u}) {
    InotifyRead partial = decode_inotify_events(std::string_view(bytes).substr(0, last + cut));
    EXPECT_EQ(partial.events.size(), 2u) << cut;
    EXPECT_TRUE(partial.truncated) << cut;
  }
}

// Each test gets a fresh service and a temporary tree: root with its subfolder sub, and a sibling
// root2 whose name shares root's prefix, so the tests can check that writes there stay out of the
// collection.
class LocalWatchServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = LocalWatchService::create();
    ASSERT_TRUE(made) << made.error();
    service_ = std::move(*made);
    root_ = fs::canonical(dir_.path()) / "root";
    fs::create_directories(root_ / "sub");
    fs::create_directories(fs::canonical(dir_.path()) / "root2");
  }

  // Starts a watch on root_ stamped with the current time. EXPECT is used because a gtest ASSERT
  // cannot return from a function that returns a value.
  LocalWatchState start() {
    auto state = start_local_watch(*service_, root_, std::chrono::steady_clock::now());
    EXPECT_TRUE(state);
    return std::move(*state);
  }

  // Waits until the collection holds `expected` (taking it); false at the limit. Paths of
  // earlier steps may still trickle in (a file's close can be read after its create).
  bool collected(LocalWatchState& state, const RelativePaths& expected) {
    // seen accumulates across polls, since one take may return only some of the expected paths.
    RelativePaths seen;
    const bool done = eventually([&] {
      auto taken = state.changes->take();
      // A nullopt take counts as not done yet, and polling goes on until the limit.
      if (!taken) return false;
      seen.merge(*taken);
      // A path that is neither expected now nor expected in an earlier step fails this poll only;
      // later polls may still succeed.
      for (const auto& path : seen) {
        if (!expected.contains(path) && !earlier_.contains(path)) return false;
      }
      // The wait ends once every expected path has been seen.
      return std::includes(seen.begin(), seen.end(), expected.begin(), expected.end());
    });
    // These paths are recorded even when the wait fails, so later steps tolerate stragglers from
    // this one.
    earlier_.insert(expected.begin(), expected.end());
    return done;
  }

  // Paths expected by earlier collected calls in the same test.
  RelativePaths earlier_;
  test::TempDir dir_;
  std::shared_ptr<LocalWatchService> service_;
  fs::path root_;
};

// The steps are: a write inside sub, with root2 ignored; a move reported under both its old and
// its new path; a new folder that gains its own kernel watch; a folder rename; and finally a mode
// change on the root.
TEST_F(LocalWatchServiceTest, ReportsChangesAndWatchesNewFolders) {
  LocalWatchState state = start();
  touch(root_ / "sub" / "a.txt");
  touch(dir_.path() / "root2" / "ignored.txt");
  ASSERT_TRUE(collected(state, {"sub/a.txt"}));

  fs::rename(root_ / "sub" / "a.txt", root_ / "b.txt");
  ASSERT_TRUE(collected(state, {"sub/a.txt", "b.txt"}));

  // A new folder is armed from the event that announces it.
  const std::size_t before = service_->kernel_watch_count();
  fs::create_directory(root_ / "new");
  // The test waits for the extra kernel watch before writing inside new, so that inside.txt is
  // written only after new is watched.
  ASSERT_TRUE(eventually([&] { return service_->kernel_watch_count() == before + 1; }));
  touch(root_ / "new" / "inside.txt");
  ASSERT_TRUE(collected(state, {"new", "new/inside.txt"}));

  // A folder moved away stops standing for its old path; under its new name it is watched.
  fs::rename(root_ / "new", root_ / "renamed");
  // The renamed folder is reported under both names, and only the new name keeps producing events.
  ASSERT_TRUE(collected(state, {"new", "renamed"}));
  touch(root_ / "renamed" / "later.txt");
  ASSERT_TRUE(collected(state, {"renamed/later.txt"}));
  EXPECT_FALSE(state.changes->discarded());

  // Changing the root's own mode yields an event for the root itself, which the unit cases show
  // discards the collection.
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_TRUE(eventually([&] { return state.changes->discarded(); }));
}

// 4097 new files exceed the 4096-path limit.
TEST_F(LocalWatchServiceTest, TooManyPathsOrAnOverflowDiscard) {
  LocalWatchState many = start();
  for (int n = 0; n < 4097; ++n) touch(root_ / ("f" + std::to_string(n)));
  EXPECT_TRUE(eventually([&] { return many.changes->discarded(); }));

  // Its own tree: events of the touches above may still be on their way.
  const fs::path other = root_.parent_path() / "other";
  // other sits beside root rather than inside it, so no leftover events from the touches above
  // reach its collection.
  fs::create_directory(other);
  auto overflowed = start_local_watch(*service_, other, std::chrono::steady_clock::now());
  ASSERT_TRUE(overflowed);
  touch(other / "a.txt");
  ASSERT_TRUE(collected(*overflowed, {"a.txt"}));
  // Feeds a decoded overflow record straight to the service; the collection that just held a.txt
  // then yields nothing.
  service_->dispatch(decode_inotify_events(record(-1, IN_Q_OVERFLOW, "", 0)).events);
  EXPECT_FALSE(overflowed->changes->take());
}

// Two watches on the same root share the two kernel watches instead of doubling them, and leaving
// the scope drops the count to zero.
TEST_F(LocalWatchServiceTest, WatchesAreReleasedWithTheirHandleAndSharedBetweenRoots) {
  const std::size_t folders = 2;  // root and root/sub
  {
    LocalWatchState first = start();
    LocalWatchState second = start();
    EXPECT_EQ(service_->kernel_watch_count(), folders);
    first.watcher.reset();
    touch(root_ / "sub" / "x");
    ASSERT_TRUE(collected(second, {"sub/x"}));
    // An empty set, not nullopt: the first collection is not discarded, it simply gets nothing
    // after its watcher went.
    EXPECT_EQ(first.changes->take(), RelativePaths{});
  }
  EXPECT_EQ(service_->kernel_watch_count(), 0u);

  // Starting on a missing path or on a regular file fails, and the checks after it show that no
  // kernel watch is left behind.
  EXPECT_FALSE(start_local_watch(*service_, root_ / "missing", std::chrono::steady_clock::now()));
  touch(root_ / "file");
  EXPECT_FALSE(start_local_watch(*service_, root_ / "file", std::chrono::steady_clock::now()));
  EXPECT_EQ(service_->kernel_watch_count(), 0u);
}

// A state is usable only for its own root, only while its collection is not discarded, and only
// for less than 900 seconds after its start time: 899.999 s passes and 900 s does not.
TEST_F(LocalWatchServiceTest, UsableWhileYoungCollectingAndOnTheSameRoot) {
  const auto t0 = std::chrono::steady_clock::now();
  auto state = start_local_watch(*service_, root_, t0);
  ASSERT_TRUE(state);
  EXPECT_TRUE(local_watch_usable(*state, root_, t0 + std::chrono::milliseconds(899'999)));
  EXPECT_FALSE(local_watch_usable(*state, root_, t0 + std::chrono::seconds(900)));
  EXPECT_FALSE(local_watch_usable(*state, root_.parent_path() / "root2", t0));
  state->changes->discard();
  EXPECT_FALSE(local_watch_usable(*state, root_, t0));
}

}  // namespace
}  // namespace ombrel::sync
