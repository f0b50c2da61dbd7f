/*
 * Checks the batching of partial-file writes at two levels. PartialWriteback gathers chunks, add()
 * returns true once the batch reaches about a megabyte, take() hands the batch over and write()
 * puts it on a descriptor in order, returning the system's error text on failure. PartialWriter
 * wraps a descriptor and lets a coroutine co_await add() per chunk and flush() at the end, each
 * returning any write failure to the caller. Each test reads the file back and compares it with
 * the concatenated chunks, or provokes a failure with a missing descriptor or /dev/null.
 */
#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/runtime.hpp"
#include "tests/support/run_sync.hpp"
#include "tests/support/temp_dir.hpp"
#include "transfers/local_partial.hpp"
#include "transfers/partial_writer.hpp"

namespace ombrel::transfers {
namespace {

TEST(PartialWritebackTest, KeepsChunksUntilAboutAMegabyteThenWritesThemInOrder) {
  test::TempDir dir;
  const auto path = dir.path() / "partial";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);

  PartialWriteback writeback;
  std::string expected;
  // More chunks than one writev call takes (IOV_MAX is 1,024 here), empty ones among them.
  for (int i = 0; i < 1500; ++i) {
    // Every seventh chunk from i = 0 is empty, 215 in all, adding entries without bytes; the
    // others hold a few bytes each, 6,760 bytes together.
    std::string chunk = i % 7 == 0 ? std::string() : "<" + std::to_string(i) + ">";
    expected += chunk;
    EXPECT_FALSE(writeback.add(std::move(chunk))) << "far below a megabyte at chunk " << i;
  }
  EXPECT_EQ(writeback.pending(), expected.size());
  // take() empties the batch, which is why pending() reads zero right after the write.
  ASSERT_TRUE(writeback.write(fd, writeback.take()));
  EXPECT_EQ(writeback.pending(), 0u);

  const std::string big(64 * 1024, 'x');
  int added = 0;
  while (!writeback.add(big)) ++added;
  // Closing on the 16th chunk puts the threshold above 983,040 bytes (15 chunks) and at most
  // 1,048,576 (16).
  EXPECT_EQ(added + 1, 16) << "sixteen 64 KiB chunks make the batch";
  ASSERT_TRUE(writeback.write(fd, writeback.take()));
  ::close(fd);
  std::ifstream file(path, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), {}};
  EXPECT_EQ(written, expected + std::string(16 * big.size(), 'x'));
}

// Descriptor -1 makes the write fail with EBADF, whose system text is checked, and the failed
// batch is not kept as pending.
TEST(PartialWritebackTest, AFailedWriteNamesTheSystemsReason) {
  PartialWriteback writeback;
  writeback.add("bytes");
  auto written = writeback.write(-1, writeback.take());
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("Bad file descriptor"), std::string::npos) << written.error();
  EXPECT_EQ(writeback.pending(), 0u);
}

// Batches written on the pool behind the caller land whole and in order, and a failed
// write is answered to the caller.
TEST(PartialWriterTest, BatchesLandInOrderBehindTheCopyAndAFailedWriteIsAnswered) {
  test::TempDir dir;
  const auto path = dir.path() / "partial";
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd);
  Runtime runtime;
  PartialWriter writer(std::move(fd));
  std::string expected;
  // A failed add ends the copy at once with its error instead of going on to flush.
  auto copy = [&]() -> asio::awaitable<Result<void>> {
    for (int i = 0; i < 80; ++i) {  // five batches and a part
      // The letter cycles through 26 values, so neighbouring chunks differ and a batch landing out
      // of order changes the bytes read back.
      std::string chunk(64 * 1024, static_cast<char>('a' + i % 26));
      expected += chunk;
      if (auto kept = co_await writer.add(std::move(chunk)); !kept) co_return kept;
    }
    co_return co_await writer.flush();
  };
  auto copied = test::run_sync(runtime, copy());
  ASSERT_TRUE(copied) << copied.error();
  std::ifstream file(path, std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(file), {}};
  EXPECT_TRUE(written == expected) << "the partial holds " << written.size() << " bytes";

  // A default UniqueFd holds no descriptor, so writes fail with EBADF; 17 chunks pass the 16-chunk
  // batch, so at least one batch goes to be written, and whichever call sees the failure returns
  // it.
  PartialWriter closed(UniqueFd{});
  auto fail = [&]() -> asio::awaitable<Result<void>> {
    for (int i = 0; i < 17; ++i) {
      if (auto kept = co_await closed.add(std::string(64 * 1024, 'x')); !kept) co_return kept;
    }
    co_return co_await closed.flush();
  };
  auto failed = test::run_sync(runtime, fail());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("Bad file descriptor"), std::string::npos) << failed.error();
}

// Past 64 MiB the writer syncs the file beside its writes; a failed sync answers at flush
// (here /dev/null: every write succeeds, a sync is refused), so no failure is lost.
TEST(PartialWriterTest, AnEarlySyncRunsPastSixtyFourMegabytesAndItsFailureIsAnswered) {
  Runtime runtime;
  const auto write_to_null = [&](int megabytes) {
    PartialWriter writer(UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    auto copy = [&]() -> asio::awaitable<Result<void>> {
      for (int i = 0; i < megabytes * 16; ++i) {
        if (auto kept = co_await writer.add(std::string(64 * 1024, 'x')); !kept) co_return kept;
      }
      co_return co_await writer.flush();
    };
    return test::run_sync(runtime, copy());
  };
  // 63 MiB stays under the sync mark and succeeds; 65 MiB crosses it, and the refused sync comes
  // back with EINVAL's text.
  EXPECT_TRUE(write_to_null(63)) << "no sync below 64 MiB";
  auto synced = write_to_null(65);
  ASSERT_FALSE(synced);
  EXPECT_NE(synced.error().find("Invalid argument"), std::string::npos) << synced.error();
}

}  // namespace
}  // namespace ombrel::transfers
