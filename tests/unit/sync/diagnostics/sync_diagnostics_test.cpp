/*
 * Tests the diagnostics log that a sync run appends to. Each write adds one compact JSON line with
 * keys sorted by byte. When the file has grown above the limit, it is first moved to a single ".1"
 * generation. The folder and the file are forced to private modes, and each failed write prints a
 * line on standard error. Concurrent writers must leave only whole, ordered lines, and times
 * before 1970 are clamped to zero. The helpers read files in binary mode so the bytes are checked
 * as written.
 */
#include "sync/diagnostics/sync_diagnostics.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace ombrel::sync {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// getline drops each newline, so a file that ends in a newline gives no empty last line.
std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The temporary stream is closed at the end of the statement, so the file has its full size before
// the log touches it.
void fill_to(const fs::path& path, std::size_t size, char byte) {
  std::ofstream(path, std::ios::binary) << std::string(size, byte);
}

TEST(SyncDiagnosticsTest, RecordIsOneCompactLineWithEveryKeyInByteOrder) {
  TempDir dir;
  SyncDiagnosticsLog log(dir.path() / "logs" / "sftp-sync.jsonl");  // folder made on demand
  // before and after bracket both writes, so the recorded timeMs must fall between them.
  const std::uint64_t before = diagnostic_time_ms(std::chrono::system_clock::now());
  Json details = Json::object();
  details["reason"] = "startup";
  // The capital M sorts ahead of the lowercase keys by byte value. The expected prefix therefore
  // checks byte order, and nested objects are sorted the same way.
  details["Mode"] = "full";
  details["nested"] = Json{{"z", 1}, {"a", 2}};
  log.write("sync-rule:r1", "remote_scan", std::move(details));
  log.write("sync-rule:r1", "watch_started", Json::object());
  const std::uint64_t after = diagnostic_time_ms(std::chrono::system_clock::now());

  const std::string text = read_file(log.path());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const auto lines = lines_of(log.path());
  ASSERT_EQ(lines.size(), 2u);
  const std::string prefix =
      R"({"details":{"Mode":"full","nested":{"a":2,"z":1},"reason":"startup"},)"
      R"("event":"remote_scan","operation":"sync-rule:r1","timeMs":)";
  ASSERT_THAT(lines[0], ::testing::StartsWith(prefix));
  // timeMs is the last key, so its digits start right after the prefix; stoull stops at the
  // closing brace.
  const std::uint64_t time_ms = std::stoull(lines[0].substr(prefix.size()));
  EXPECT_GE(time_ms, before);
  EXPECT_LE(time_ms, after);
  EXPECT_THAT(lines[1],
              ::testing::StartsWith(
                  R"({"details":{},"event":"watch_started","operation":"sync-rule:r1",)"));
}

TEST(SyncDiagnosticsTest, RotatesOnlyAboveTheLimitAndKeepsOneOlderGeneration) {
  struct Case {
    std::size_t size;
    bool rotates;
  };
  // A file exactly at the limit is kept and appended to. One byte more and the next write rotates
  // first.
  for (const Case c :
       {Case{kSyncDiagnosticsRotateAbove, false}, Case{kSyncDiagnosticsRotateAbove + 1, true}}) {
    SCOPED_TRACE(c.size);
    TempDir dir;
    SyncDiagnosticsLog log(dir.path() / "sftp-sync.jsonl");
    EXPECT_EQ(log.rotated_path(), dir.path() / "sftp-sync.jsonl.1");
    fill_to(log.path(), c.size, 'x');
    fill_to(log.rotated_path(), 10, 'o');  // an older generation, replaced on rotation
    log.write("op", "watch_started", Json::object());
    if (c.rotates) {
      // On rotation the whole old file replaces the older generation, and the current file holds
      // only the new record.
      EXPECT_EQ(read_file(log.rotated_path()), std::string(c.size, 'x'));
      EXPECT_EQ(lines_of(log.path()).size(), 1u);
      EXPECT_EQ(read_file(log.path()).front(), '{');
    } else {
      EXPECT_EQ(read_file(log.rotated_path()), std::string(10, 'o'));
      // Without rotation the new record follows the existing bytes, and the older generation is
      // left as it was.
      EXPECT_GT(fs::file_size(log.path()), c.size);
      EXPECT_EQ(read_file(log.path()).substr(0, c.size), std::string(c.size, 'x'));
    }
  }
}

TEST(SyncDiagnosticsTest, FolderAndFileArePrivateToTheUserWhateverTheUmaskOrTheirOldModes) {
  TempDir dir;
  const fs::path fresh_folder = dir.path() / "state" / "app";
  const fs::path wide_folder = dir.path() / "wide";
  fs::create_directory(wide_folder);
  fs::permissions(wide_folder, fs::perms(0755));
  fill_to(wide_folder / "sftp-sync.jsonl", 3, 'x');
  fs::permissions(wide_folder / "sftp-sync.jsonl", fs::perms(0644));
  // With a zero umask, new files and folders would keep whatever modes they are created with.
  // Reaching 0700 and 0600 here therefore needs explicit mode changes, which also narrow the old
  // 0755 folder and 0644 file.
  const mode_t old_mask = ::umask(0);
  for (const fs::path& folder : {fresh_folder, wide_folder}) {
    SCOPED_TRACE(folder);
    SyncDiagnosticsLog log(folder / "sftp-sync.jsonl");
    log.write("op", "watch_started", Json::object());
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
    EXPECT_EQ(fs::status(log.path()).permissions(), fs::perms(0600));
  }
  ::umask(old_mask);
  // The intermediate folder created on the way to the log, state, is made private too.
  EXPECT_EQ(fs::status(fresh_folder.parent_path()).permissions(), fs::perms(0700));
}

TEST(SyncDiagnosticsTest, ReportsEachFailureOnStandardError) {
  TempDir dir;
  // A plain file where the log folder should be: the caller goes on, one line per record.
  fill_to(dir.path() / "not-a-folder", 3, 'f');
  // Building the log does not fail even though its folder can never be created; errors show up
  // only on write.
  SyncDiagnosticsLog blocked(dir.path() / "not-a-folder" / "sftp-sync.jsonl");
  ::testing::internal::CaptureStderr();
  blocked.write("op", "watch_started", Json::object());
  blocked.write("op", "watch_reset", Json{{"reason", "overflow"}});
  const std::string printed = ::testing::internal::GetCapturedStderr();
  const auto lines = [&] {
    std::vector<std::string> out;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }();
  ASSERT_EQ(lines.size(), 2u) << printed;
  for (const auto& line : lines) {
    // Each line starts with the fixed marker and carries some further text after it.
    EXPECT_THAT(line, ::testing::StartsWith(std::string(kSyncDiagnosticsUnavailable)));
    EXPECT_GT(line.size(), kSyncDiagnosticsUnavailable.size());
  }
}

TEST(SyncDiagnosticsTest, ConcurrentWritersAcrossRotationsLeaveOnlyWholeLines) {
  TempDir dir;
  SyncDiagnosticsLog log(dir.path() / "sftp-sync.jsonl");
  // Large records so that the pair crosses the rotation limit several times.
  const std::string padding(8 * 1024, 'p');
  auto writer = [&](std::string name) {
    // Each record carries its index, so reading back can check each writer's order and spot lost
    // or split lines.
    for (int i = 0; i < 150; ++i) log.write(name, "remote_scan", Json{{"pad", padding}, {"i", i}});
  };
  std::thread first(writer, "sync-rule:a");
  std::thread second(writer, "sync-rule:b");
  first.join();
  second.join();
  // A rotation that raced another would move a freshly started file: the older generation
  // is always one that was measured above the limit.
  ASSERT_TRUE(fs::exists(log.rotated_path()));
  // The older generation must have been above the limit when it was moved.
  EXPECT_GT(fs::file_size(log.rotated_path()), kSyncDiagnosticsRotateAbove);
  for (const fs::path& file : {log.rotated_path(), log.path()}) {
    std::map<std::string, int> last_of_writer;
    for (const std::string& line : lines_of(file)) {
      auto parsed = parse_json_bounded(line);
      ASSERT_TRUE(parsed.has_value()) << file << ": " << line.substr(0, 80);
      EXPECT_EQ((*parsed)["details"]["pad"], padding);
      const std::string writer_name = (*parsed)["operation"];
      const int i = (*parsed)["details"]["i"];
      // The map restarts for each file. The first line of a writer sets its start, and every later
      // line must be exactly one higher, so a gap or a repeat fails.
      auto [slot, inserted] = last_of_writer.try_emplace(writer_name, i);
      if (!inserted) {
        EXPECT_EQ(i, slot->second + 1) << "each writer's records follow on";
      }
      slot->second = i;
    }
  }
}

TEST(SyncDiagnosticsTest, TimesBefore1970AreZero) {
  using std::chrono::system_clock;
  // A time before the epoch gives 0 rather than wrapping in the unsigned result. Sub-millisecond
  // parts are cut off, so 1,500,999 µs becomes 1,500 ms.
  EXPECT_EQ(diagnostic_time_ms(system_clock::time_point(std::chrono::milliseconds(-5))), 0u);
  EXPECT_EQ(diagnostic_time_ms(system_clock::time_point(std::chrono::microseconds(1'500'999))),
            1'500u);
}

}  // namespace
}  // namespace ombrel::sync
