// The file download worker against sshd: where a resume starts, the partial through pause
// and cancel, a remote source that changes under the copy, and the local commit.

#include "transfers/file_download.hpp"

#include <algorithm>

#include <sys/stat.h>
#include <utime.h>

#include "tests/integration/transfers/worker_test_support.hpp"
#include "transfers/partial_names.hpp"

namespace ombrel::test {
namespace {

using transfers::TransferDirection;

// 1'048'576 + 70'001 = 1'118'577 bytes, not a whole number of MiB.
constexpr std::size_t kSize = (1u << 20) + 70'001;

class FileDownloadTest : public TransferWorkerTest {
 protected:
  transfers::JobResult download(const transfers::TransferHandle& entry, std::uint64_t offset,
                                const std::string& remote, const std::string& local) {
    return run_sync(runtime(),
                    transfers::download_file_resumable(context(), id_of(entry), session_id_, remote,
                                                       local, offset, entry));
  }
  // Runs the worker through start_of with a probing context, which returns the offset the worker
  // actually started from and whether it counted the copy as already finished.
  Start start_offset(const transfers::TransferHandle& entry, std::uint64_t offset) {
    return start_of(entry, [&](transfers::WorkerContext probing) {
      return run_sync(
          runtime(), transfers::download_file_resumable(probing, id_of(entry), session_id_, remote_,
                                                        local_, offset, entry));
    });
  }
  std::string remote_ = (dir_.path() / "remote.bin").string();
  std::string local_ = (dir_.path() / "local.bin").string();
};

TEST_F(FileDownloadTest, ResumesWherePartialAndSourceAgree) {
  const std::string content = pattern_bytes(kSize, 3);
  write_file(remote_, content);
  std::string differing = content.substr(0, 4096);
  // Flips one bit at byte 4000 of a 4096-byte prefix. The worker must therefore start at 0, though
  // the requested offset is 4096.
  differing[4000] ^= 1;
  struct Case {
    const char* name;
    std::optional<std::string> partial;
    std::uint64_t offset;
    std::uint64_t starts_at;
  };
  // What a crash leaves: the end of the written part never reached the disk.
  std::string torn_tail = content.substr(0, 1u << 20);
  std::fill(torn_tail.end() - 3000, torn_tail.end(), '\0');
  // The rows show how the start is chosen. It is 0 for an empty partial, a mismatch, a torn tail
  // or no partial. When the bytes agree it is the smaller of the requested offset and the
  // partial's size: offset 100 over a 40-byte partial gives 40, and over a 250-byte partial gives
  // 100.
  const Case cases[] = {
      {"empty partial", "", 1000, 0},
      {"one byte", content.substr(0, 1), 1, 1},
      {"1 KiB", content.substr(0, 1024), 1024, 1024},
      {"1 MiB, past the checked 64 KiB", content.substr(0, 1u << 20), 1u << 20, 1u << 20},
      {"size - 1", content.substr(0, kSize - 1), kSize - 1, kSize - 1},
      {"complete", content, kSize, kSize},
      {"offset beyond the partial", content.substr(0, 40), 100, 40},
      {"partial longer than the offset", content.substr(0, 250), 100, 100},
      {"first bytes differ", differing, 4096, 0},
      {"the bytes before the offset differ", torn_tail, 1u << 20, 0},
      {"no partial", std::nullopt, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = file_entry(TransferDirection::kDownload, local_, remote_);
    const std::string partial = transfers::partial_file_name(*entry, local_);
    if (c.partial) write_file(partial, *c.partial);
    const Start start = start_offset(entry, c.offset);
    EXPECT_EQ(start.offset, c.starts_at);
    // Only the complete case, where the start equals kSize, counts as finished before any copying.
    EXPECT_EQ(start.finished, c.starts_at == kSize);
    if (!start.finished) {
      // A chunk whose pacing wait ended as the pause came is still written.
      EXPECT_EQ(std::filesystem::file_size(partial), entry->transferred().load());
      // Unsigned subtraction: the paused partial may run at most 1 byte past the chosen start.
      EXPECT_LE(std::filesystem::file_size(partial) - c.starts_at, 1u) << "the paused partial";
    }
    // The full run reuses the same offset and must produce the exact content and remove the
    // partial.
    auto done = download(entry, c.offset, remote_, local_);
    ASSERT_TRUE(done) << format_app_error(done.error());
    EXPECT_EQ(file_digest(local_), sha256(content));
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_EQ(entry->total().load(), kSize);
    // The target is removed so the next case starts with no local file.
    std::filesystem::remove(local_);
  }
}

TEST_F(FileDownloadTest, RefusalsBeforeAnythingLocalIsMade) {
  write_file(remote_, "12345");
  auto beyond = file_entry(TransferDirection::kDownload, local_, remote_);
  // Offset 10 against a 5-byte source is refused with both numbers in the message.
  auto refused = download(beyond, 10, remote_, local_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "offset 10 larger than remote file size 5");

  const std::string link = (dir_.path() / "remote-link").string();
  std::filesystem::create_symlink(remote_, link);
  auto linked = file_entry(TransferDirection::kDownload, local_, link);
  // With all options false, the single-file download of a link is refused outright.
  linked->presentation.with([](transfers::Presentation& presentation) {
    presentation.options = transfers::TransferOptions{false, false, false};
  });
  auto link_refused = download(linked, 0, link, local_);
  ASSERT_FALSE(link_refused);
  EXPECT_EQ(link_refused.error().detail, "single-file transfers do not follow symbolic links");
  // Neither refusal created a partial or the local target.
  for (const auto& entry : {beyond, linked}) {
    EXPECT_FALSE(std::filesystem::exists(transfers::partial_file_name(*entry, local_)));
  }
  EXPECT_FALSE(std::filesystem::exists(local_));
}

TEST_F(FileDownloadTest, PauseKeepsThePartialCancelRemovesIt) {
  write_file(remote_, pattern_bytes(3u << 20));
  ASSERT_TRUE(engine_->scheduler.apply_limits({8, 4, 512 * 1024, 0}));
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "pause");
    auto entry = file_entry(TransferDirection::kDownload, local_, remote_);
    const std::string partial = transfers::partial_file_name(*entry, local_);
    std::thread stopper([&] {
      // The stop is set only after more than 200'000 bytes, so the worker is mid-copy when it sees
      // it.
      eventually([&] { return entry->transferred().load() > 200'000; });
      (cancel ? entry->cancelled() : entry->paused()).store(true);
    });
    auto result = download(entry, 0, remote_, local_);
    stopper.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(error_is(result.error(), cancel ? "cancelled" : "paused"));
    // After a pause the partial remains, sized exactly to the transferred counter. After a cancel
    // it is gone. Neither case creates the target.
    EXPECT_EQ(std::filesystem::exists(partial), !cancel);
    EXPECT_FALSE(std::filesystem::exists(local_));
    if (!cancel) {
      EXPECT_EQ(std::filesystem::file_size(partial), entry->transferred().load());
    }
  }
}

TEST_F(FileDownloadTest, ASourceChangedUnderTheCopyIsNotCommitted) {
  ASSERT_TRUE(engine_->scheduler.apply_limits({8, 4, 1u << 20, 0}));
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"grown", [&] { std::ofstream(remote_, std::ios::app | std::ios::binary) << "more"; }},
      {"touched",
       [&] {
         // Sets both times to 1000 seconds while keeping the size the same.
         const struct timeval times[2] = {{1000, 0}, {1000, 0}};
         ::utimes(remote_.c_str(), times);
       }},
  };
  // The target exists beforehand and must keep this content, whichever change happens.
  write_file(local_, "old content");
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    write_file(remote_, pattern_bytes(2u << 20));
    // A fresh 2 MiB source and a fresh entry for each change, so each case starts clean.
    auto entry = file_entry(TransferDirection::kDownload, local_, remote_);
    std::thread changer([&] {
      eventually([&] { return entry->transferred().load() > 100'000; });
      change();
    });
    auto result = download(entry, 0, remote_, local_);
    changer.join();
    ASSERT_FALSE(result);
    const std::string partial = transfers::partial_file_name(*entry, local_);
    // Growth shows at the first read past the size seen at the start, or at the commit
    // check when the copy had already reached that size: either way as a changed source,
    // with a partial that holds no more than that size.
    EXPECT_EQ(result.error().detail, "download source changed while transferring: " + remote_ +
                                         "; partial kept, target untouched");
    ASSERT_TRUE(std::filesystem::exists(partial));
    EXPECT_LE(std::filesystem::file_size(partial), 2u << 20);
    EXPECT_EQ(read_file(local_), "old content");
  }
}

TEST_F(FileDownloadTest, EmptyFilesMetadataAndAFolderInTheTargetsPlace) {
  write_file(remote_, "");
  auto empty = file_entry(TransferDirection::kDownload, local_, remote_);
  ASSERT_TRUE(download(empty, 0, remote_, local_));
  EXPECT_EQ(std::filesystem::file_size(local_), 0u);

  write_file(remote_, "remote content");
  ::chmod(remote_.c_str(), 0640);
  // utimes takes the access time, then the modification time. So 1'500'000'000 is the modification
  // time expected on the local copy.
  const struct timeval times[2] = {{1'600'000'000, 0}, {1'500'000'000, 0}};
  ::utimes(remote_.c_str(), times);
  // The local file gets another time beforehand, so a matching time afterwards must have come from
  // the remote.
  const struct timeval local_times[2] = {{1'234'000'000, 0}, {1'234'000'000, 0}};
  ::utimes(local_.c_str(), local_times);
  auto preserving = file_entry(TransferDirection::kDownload, local_, remote_);
  preserving->presentation.with([](transfers::Presentation& presentation) {
    presentation.options = transfers::TransferOptions{true, true, false};
  });
  ASSERT_TRUE(download(preserving, 0, remote_, local_));
  struct stat status {};
  ::stat(local_.c_str(), &status);
  EXPECT_EQ(read_file(local_), "remote content");
  // With the first two options true, the mode 0640 and the remote modification time are carried
  // over.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(status.st_mtim.tv_sec, 1'500'000'000);

  // A folder in the target's place is never replaced, and refused before a partial exists.
  const std::string folder = (dir_.path() / "folder").string();
  std::filesystem::create_directories(folder + "/inside");
  // The target path is an existing folder with contents. It is refused before any partial or
  // backup name is created.
  auto over_folder = file_entry(TransferDirection::kDownload, folder, remote_);
  auto refused = download(over_folder, 0, remote_, folder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail,
            folder + " is a folder; a file transfer never replaces a folder");
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
  EXPECT_FALSE(std::filesystem::exists(folder + ".ombrel-bak"));
  EXPECT_FALSE(std::filesystem::exists(transfers::partial_file_name(*over_folder, folder)));
}

}  // namespace
}  // namespace ombrel::test
