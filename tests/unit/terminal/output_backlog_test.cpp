/*
 * Tests the per-backend output backlog and the streaming UTF-8 decoder through their public calls.
 * Appends get sequence numbers from 1 upward. Snapshots pick the chunks after a given sequence and
 * serialize to the attach JSON, and limits on chunk count and byte size evict the oldest chunks.
 * Exit handling is checked as well: the first exit code is kept, later appends are refused and the
 * subscription loses its consumer. Decoder cases feed reads one at a time, then call finish twice.
 */
#include "terminal/output_backlog.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/utf8_stream_decoder.hpp"

namespace ombrel::terminal {
namespace {

// Reduces a snapshot to its chunk sequence numbers so cases can compare plain vectors.
std::vector<std::uint64_t> seqs(const AttachSnapshot& snapshot) {
  std::vector<std::uint64_t> out;
  for (const auto& chunk : snapshot.chunks) out.push_back(chunk.seq);
  return out;
}

TEST(OutputBacklog, NewBacklogSnapshotAndItsJson) {
  OutputBacklog backlog("b-1");
  // A fresh backlog reports headSeq 1, the sequence the next append will take, and leaves out
  // firstSeq and exitCode while there are no chunks and no exit.
  EXPECT_EQ(serialize_attach_snapshot(backlog.snapshot(std::nullopt)).dump(),
            R"({"backendId":"b-1","headSeq":1,"truncated":false,"chunks":[],"running":true})");
  backlog.append("a");
  backlog.append("bc");
  const auto third = backlog.append("d");
  ASSERT_TRUE(third);
  EXPECT_EQ(third->seq, 3u);
  backlog.mark_exited(3);
  Json json = serialize_attach_snapshot(backlog.snapshot(1));
  // Timestamps come from the real clock, so they are zeroed before the dump is compared.
  json["chunks"][0]["timestamp"] = 0;
  json["chunks"][1]["timestamp"] = 0;
  // With after=1 only seqs 2 and 3 are returned, yet firstSeq stays 1, the oldest chunk held
  // rather than the oldest returned; headSeq is 4 after three appends.
  EXPECT_EQ(json.dump(),
            R"({"backendId":"b-1","headSeq":4,"firstSeq":1,"truncated":false,"chunks":[)"
            R"({"seq":2,"data":"bc","timestamp":0},{"seq":3,"data":"d","timestamp":0}],)"
            R"("running":false,"exitCode":3})");
}

TEST(OutputBacklog, AfterSeqSelectsExactlyTheLaterChunks) {
  OutputBacklog backlog("b");
  for (int i = 1; i <= 10; ++i) backlog.append("x");
  struct Case {
    std::optional<std::uint64_t> after;
    std::vector<std::uint64_t> expected;
  };
  // An absent after and 0 both select everything; an after at or past the last seq, even far past
  // it, gives an empty list.
  const std::vector<Case> cases = {
      {std::nullopt, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {3, {4, 5, 6, 7, 8, 9, 10}},
      {9, {10}},
      {10, {}},
      {1'000'000, {}},
  };
  for (const auto& c : cases) {
    // The streamed value names the failing case, with 999 standing for the nullopt case.
    EXPECT_EQ(seqs(backlog.snapshot(c.after)), c.expected) << c.after.value_or(999);
  }
}

TEST(OutputBacklog, ChunkLimitKeepsTheNewest) {
  OutputBacklog backlog("b");
  // One append past the limit evicts exactly seq 1, so the tail runs from 2 to kBacklogMaxChunks +
  // 1 and truncated is set.
  for (std::size_t i = 0; i < kBacklogMaxChunks + 1; ++i) backlog.append("x");
  const AttachSnapshot snapshot = backlog.snapshot(std::nullopt);
  EXPECT_EQ(snapshot.chunks.size(), kBacklogMaxChunks);
  EXPECT_EQ(snapshot.first_seq, 2u);
  EXPECT_EQ(snapshot.chunks.back().seq, kBacklogMaxChunks + 1);
  EXPECT_TRUE(snapshot.truncated);
  // A gap-free tail is what afterSeq relies on.
  EXPECT_EQ(seqs(backlog.snapshot(kBacklogMaxChunks)),
            std::vector<std::uint64_t>{kBacklogMaxChunks + 1});
}

TEST(OutputBacklog, ByteLimitCountsUtf8BytesAndAlwaysKeepsTheNewest) {
  OutputBacklog backlog("b");
  // A single chunk larger than the byte budget is still kept whole, because the newest chunk is
  // never evicted.
  backlog.append(std::string(9'000'000, 'a'));
  EXPECT_EQ(backlog.snapshot(std::nullopt).chunks.size(), 1u);
  EXPECT_EQ(backlog.total_bytes(), 9'000'000u);
  // Appending one byte evicts the big chunk, so total_bytes drops to 1 and seq 2 is the only chunk
  // left.
  backlog.append("z");
  const AttachSnapshot snapshot = backlog.snapshot(std::nullopt);
  ASSERT_EQ(snapshot.chunks.size(), 1u);
  EXPECT_EQ(snapshot.chunks[0].seq, 2u);
  EXPECT_EQ(backlog.total_bytes(), 1u);

  OutputBacklog wide("w");
  std::string four_mib_of_euros;
  // 1,398,102 three-byte sequences make 4,194,306 bytes, just over 4 MiB, so two appends exceed
  // the budget in bytes though not in characters; seq 1 is evicted, which shows bytes are counted.
  for (int i = 0; i < 1'398'102; ++i) four_mib_of_euros += "\xE2\x82\xAC";  // 4,194,306 bytes
  wide.append(four_mib_of_euros);
  wide.append(four_mib_of_euros);  // 2.8 M characters, but more than 8 MiB of bytes
  EXPECT_EQ(wide.snapshot(std::nullopt).first_seq, 2u);
}

TEST(OutputBacklog, FirstExitCodeWinsAndLaterAppendsAreDropped) {
  OutputBacklog backlog("b");
  // A consumer is subscribed first so the end of the test can see the exit clear it.
  backlog.subscription()->subscribe("view");
  backlog.mark_exited(0);
  backlog.mark_exited(-1);
  EXPECT_EQ(backlog.exit_code(), 0);
  EXPECT_FALSE(backlog.is_running());
  EXPECT_FALSE(backlog.append("late"));
  // The refused append did not take a sequence number, so headSeq stays 1.
  EXPECT_EQ(backlog.snapshot(std::nullopt).head_seq, 1u);
  // Exit releases a consumer's hold on the pump.
  EXPECT_FALSE(backlog.subscription()->consumer());
}

// Each read returns only complete characters. An incomplete trailing sequence is carried into the
// next decode. Invalid input turns into replacement characters: one per byte for surrogate,
// overlong and E0-range bytes, but one for a whole cut prefix.
TEST(Utf8StreamDecoder, SplitCharactersAndInvalidSubparts) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> texts;  // one per read
    std::string finish;
  };
  // The three bytes of the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"euro split 1+2", {"\xE2", "\x82\xAC"}, {"", "\xE2\x82\xAC"}, ""},
      {"euro split 2+1",
       {"a\xE2\x82",
        "\xAC"
        "b"},
       {"a",
        "\xE2\x82\xAC"
        "b"},
       ""},
      {"emoji over three reads", {"\xF0", "\x9F", "\x98\x80"}, {"", "", "\xF0\x9F\x98\x80"}, ""},
      {"0xFF in the middle",
       {"a\xFF"
        "b"},
       {"a" + fffd + "b"},
       ""},
      {"cut sequence then ASCII",
       {"\xF0\x9F\x98"
        "A"},
       {fffd + "A"},
       ""},
      {"surrogate is three subparts", {"\xED\xA0\x80"}, {fffd + fffd + fffd}, ""},
      {"overlong two-byte", {"\xC0\xAF"}, {fffd + fffd}, ""},
      {"E0 needs A0 or more", {"\xE0\x80\x80"}, {fffd + fffd + fffd}, ""},
      {"stray continuation",
       {"\x80"
        "x"},
       {fffd + "x"},
       ""},
      {"stream ends inside a character", {"ok\xE2\x82"}, {"ok"}, fffd},
      {"carried tail then invalid byte", {"\xE2", "\xFF"}, {"", fffd + fffd}, ""},
      {"long ASCII run",
       {std::string(100, 'q') + "\xC3\xA9"},
       {std::string(100, 'q') + "\xC3\xA9"},
       ""},
  };
  for (const auto& c : cases) {
    Utf8StreamDecoder decoder;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
      EXPECT_EQ(decoder.decode(c.reads[i]), c.texts[i]) << c.name << " read " << i;
    }
    // finish turns a carried incomplete sequence into one replacement character; the second call
    // checks that the carry was cleared.
    EXPECT_EQ(decoder.finish(), c.finish) << c.name;
    EXPECT_EQ(decoder.finish(), "") << c.name << ": finish empties the carry";
  }
}

}  // namespace
}  // namespace ombrel::terminal
