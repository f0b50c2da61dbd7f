/*
 * Tests the terminal recorder and its helpers. The recorder writes backend output chunks to a file
 * in plain, timestamped or cast format. The helpers cover the format functions, the registry that
 * passes chunks to every recorder of a backend, and cast file loading. A shared fake clock sets
 * the time of each chunk, so output can be compared byte for byte with golden fixtures. Each
 * recorder is opened, fed chunks with their sequence numbers and stopped; then its counters and
 * file are checked.
 */
#include "terminal/recorder.hpp"

#include <atomic>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/file_read.hpp"
#include "terminal/commands.hpp"
#include "terminal/recorder_registry.hpp"
#include "terminal/recording_format.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::terminal {
namespace {

std::string read_all(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
  // An unreadable file yields a marker text, so the comparison still fails with a readable
  // message.
  return text ? *text : "<unreadable>";
}

RecorderOptions options(std::string backend_id, RecordingFormat format, std::string path) {
  RecorderOptions o;
  o.backend_id = std::move(backend_id);
  o.format = format;
  o.path = std::move(path);
  return o;
}

struct FakeClock {
  // The time sits behind a shared_ptr, so every clock handed out reads the value the test changes.
  std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(0);
  MillisClock clock() const {
    // The lambda copies the pointer and returns the current milliseconds on each call.
    return [now = now] { return now->load(); };
  }
};

// Turns an open error into a test failure and returns null, leaving the caller's ASSERT to stop
// the test.
std::shared_ptr<Recorder> open_or_die(RecorderOptions options, const FakeClock& clock) {
  auto recorder = Recorder::open(std::move(options), clock.clock());
  if (!recorder) ADD_FAILURE() << recorder.error();
  return recorder ? *recorder : nullptr;
}

TEST(Recorder, FixedChunkSequenceMatchesTheGoldenFiles) {
  // 47,109,042 ms is 13 h, 5 min and 9.042 s, which the prefix check below prints as
  // [13:05:09.042].
  constexpr std::uint64_t kStart = 47'109'042;
  struct Chunk {
    std::uint64_t at;
    std::uint64_t seq;
    std::string data;
  };
  // The chunks cover quotes, backslashes, escape sequences, multibyte text and control bytes. Seq
  // 4 is empty and shares seq 3's time, and seq 5 comes 11 hours later.
  const std::vector<Chunk> chunks = {
      {kStart, 1, "$ ls\r\n"},
      {kStart + 1500, 2, "a.txt  \"b\" \\ c\r\n"},
      {kStart + 61007, 3, "\x1b[1mbold\x1b[0m\t\xC3\xA9\xE4\xB8\xAD\r\n"},
      {kStart + 61007, 4, ""},
      {kStart + 11 * 3'600'000 + 1, 5, "\b\f\x01\x7f end"},
  };
  const std::filesystem::path fixtures =
      std::filesystem::path(OMBREL_SOURCE_DIR) / "tests/fixtures/recording";
  test::TempDir dir;
  const std::vector<std::pair<RecordingFormat, std::string>> formats = {
      {RecordingFormat::kPlain, "session.plain"},
      {RecordingFormat::kTimestamped, "session.timestamped"},
      {RecordingFormat::kCast, "session.cast"},
  };
  for (const auto& [format, golden] : formats) {
    FakeClock clock;
    clock.now->store(kStart);
    const auto path = dir.path() / golden;
    RecorderOptions o = options("b", format, path.string());
    o.cols = 100;
    o.rows = 30;
    // SHELL is listed twice, so the golden files fix how a repeated name is written.
    o.env = {{"SHELL", "/bin/zsh"}, {"LANG", "C.UTF-8"}, {"SHELL", "/bin/bash"}};
    auto recorder = open_or_die(o, clock);
    ASSERT_TRUE(recorder);
    for (const auto& chunk : chunks) {
      clock.now->store(chunk.at);
      recorder->write_chunk(chunk.seq, chunk.data);
    }
    recorder->stop();
    EXPECT_EQ(read_all(path), read_all(fixtures / golden)) << golden;
    const RecorderCounters counters = recorder->counters();
    // The empty chunk still counts, giving five chunks written.
    EXPECT_EQ(counters.chunks_written, 5u);
    EXPECT_EQ(counters.last_seq, 5u);
    EXPECT_FALSE(counters.recording);
  }
}

TEST(RecordingFormat, HeaderDefaultsNumbersAndEscapes) {
  // With no size given, the header uses 80 by 24, and its keys appear in sorted order.
  EXPECT_EQ(cast_header({}, std::nullopt, std::nullopt, 0),
            "{\"env\":{},\"height\":24,\"timestamp\":0,\"version\":2,\"width\":80}\n");
  // A repeated name keeps its last value, and an explicit width of 0 stays 0 rather than taking
  // the default.
  EXPECT_EQ(cast_header({{"B", "2"}, {"A", "1"}, {"B", "3"}}, 0, 1, 5),
            "{\"env\":{\"A\":\"1\",\"B\":\"3\"},\"height\":1,\"timestamp\":5,\"version\":2,"
            "\"width\":0}\n");
  EXPECT_EQ(cast_event(1500, "say \"hi\"\x1b"), "[1.5,\"o\",\"say \\\"hi\\\"\\u001b\"]\n");
  const std::vector<std::pair<double, std::string>> numbers = {{0.0, "0.0"},
                                                               {1.25, "1.25"},
                                                               {61.007, "61.007"},
                                                               {0.001, "0.001"},
                                                               {100.0, "100.0"},
                                                               {1e21, "1e+21"},
                                                               {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& [value, text] : numbers) EXPECT_EQ(shortest_double(value), text);
  EXPECT_EQ(timestamped_prefix(0), "[00:00:00.000] ");
  EXPECT_EQ(timestamped_prefix(47'109'042), "[13:05:09.042] ");
}

TEST(Recorder, CountsBytesAndWritesNothingBeforeTheFirstChunk) {
  test::TempDir dir;
  FakeClock clock;
  const auto path = dir.path() / "nested" / "deeper" / "empty.cast";
  auto recorder = open_or_die(options("b", RecordingFormat::kCast, path.string()), clock);
  ASSERT_TRUE(recorder);
  recorder->stop();
  EXPECT_TRUE(std::filesystem::exists(path)) << "missing folders are created";
  // A cast file gets its header only with the first chunk, so a recording without output is an
  // empty file.
  EXPECT_EQ(read_all(path), "") << "no header without output";

  auto plain =
      open_or_die(options("b", RecordingFormat::kPlain, (dir.path() / "p.txt").string()), clock);
  // A two-byte character plus "ab" gives bytes_written 4, counting bytes rather than characters.
  plain->write_chunk(7, "\xC3\xA9");
  plain->write_chunk(8, "ab");
  const RecorderCounters counters = plain->counters();
  EXPECT_EQ(counters.bytes_written, 4u);
  EXPECT_EQ(counters.chunks_written, 2u);
  EXPECT_EQ(counters.last_seq, 8u);
  EXPECT_TRUE(counters.recording);
  plain->stop();
  // Writes after stop are dropped and not counted.
  plain->write_chunk(9, "late");
  EXPECT_EQ(read_all(dir.path() / "p.txt"),
            "\xC3\xA9"
            "ab");
  EXPECT_EQ(plain->counters().chunks_written, 2u);
}

TEST(Recorder, OpenFailures) {
  test::TempDir dir;
  EXPECT_EQ(Recorder::open(options("b", RecordingFormat::kPlain, "")).error(),
            "recorder path is empty");
  EXPECT_EQ(Recorder::open(options("b", RecordingFormat::kPlain, dir.path().string())).error(),
            "open(" + dir.path().string() + ") failed: Is a directory");
  std::ofstream(dir.path() / "file") << "x";
  const auto below_file = dir.path() / "file" / "sub" / "r.cast";
  EXPECT_EQ(
      Recorder::open(options("b", RecordingFormat::kPlain, below_file.string()))
          .error()
          .rfind("create_dir_all(" + (dir.path() / "file" / "sub").string() + ") failed: ", 0),
      0u);
}

TEST(Recorder, OneFailingFileEndsOnlyItsOwnRecording) {
  test::TempDir dir;
  // Recordings are regular files only: a file already past the size limit stands in for a
  // full disk.
  constexpr rlim_t kLimit = 65536;
  // The file already holds kLimit bytes, so once the process file size limit is kLimit, any
  // further write to it fails.
  const auto full = dir.path() / "full.log";
  std::ofstream(full) << std::string(kLimit, 'f');
  auto failing = Recorder::open(options("rec-fail", RecordingFormat::kPlain, full.string()));
  auto healthy = Recorder::open(
      options("rec-fail", RecordingFormat::kTimestamped, (dir.path() / "ok.log").string()));
  ASSERT_TRUE(failing && healthy);
  // Both recorders share one backend id, so write_to_recorders sends each chunk to both.
  for (const auto& recorder : {*failing, *healthy}) recorder_registry().add(recorder);
  const std::string big(9000, 'z');  // larger than the buffer: written straight through
  {
    // The limit lasts only for this block, covering the two writes.
    const test::ScopedFileSizeLimit limit(kLimit);
    write_to_recorders("rec-fail", 1, big);
    write_to_recorders("rec-fail", 2, "more");
  }
  EXPECT_FALSE((*failing)->counters().recording);
  // The failing recorder stops and counts no chunks, while the healthy one takes both.
  EXPECT_EQ((*failing)->counters().chunks_written, 0u);
  EXPECT_TRUE((*healthy)->counters().recording);
  EXPECT_EQ((*healthy)->counters().chunks_written, 2u);
  for (const auto& recorder : {*failing, *healthy}) {
    // stop and then forget remove each recorder from the process-wide registry, so no recorders
    // remain for this id.
    recorder_registry().stop(recorder->id());
    recorder_registry().forget(recorder->id());
  }
  EXPECT_FALSE(backend_has_recorders("rec-fail"));
  const std::string written = read_all(dir.path() / "ok.log");
  // A timestamped line holds the chunk text, a space, the seq tag and a newline, and the next line
  // starts with its bracketed time.
  EXPECT_NE(written.find(big + " [seq=1]\n["), std::string::npos);
  EXPECT_TRUE(written.ends_with("] more [seq=2]\n"));
}

TEST(CastLoad, SizeLimitAndEncoding) {
  test::TempDir dir;
  const auto exact = dir.path() / "exact.cast";
  {
    std::ofstream out(exact, std::ios::binary);
    const std::string block(1 << 20, 'a');
    // 64 blocks of 1 MiB make 67,108,864 bytes, exactly the maximum, which loads; one byte more is
    // refused.
    for (int i = 0; i < 64; ++i) out << block;
  }
  auto loaded = cast_load(exact.string());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->size(), 67'108'864u);
  std::filesystem::resize_file(exact, 67'108'865);
  EXPECT_EQ(cast_load(exact.string()).error(),
            "cast file too large: 67108865 bytes (max 67108864)");

  const auto bad = dir.path() / "bad.cast";
  // The 0xFF byte is not valid UTF-8, so loading fails with a read error.
  std::ofstream(bad, std::ios::binary) << "ok\xFF";
  EXPECT_TRUE(cast_load(bad.string()).error().starts_with("read " + bad.string() + " failed: "));
}

}  // namespace
}  // namespace ombrel::terminal
