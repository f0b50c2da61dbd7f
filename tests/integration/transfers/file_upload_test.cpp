// The file upload worker against sshd: where a resume starts and what it leaves, the
// partial's life through pause, cancel and a lost connection, and the checks before the
// commit.

#include "transfers/file_upload.hpp"

#include <algorithm>

#include <sys/stat.h>
#include <utime.h>

#include "tests/integration/transfers/worker_test_support.hpp"
#include "transfers/partial_names.hpp"
#include "transfers/session_drop.hpp"
#include "transfers/transfer_runner.hpp"

namespace ombrel::test {
namespace {

using transfers::TransferDirection;

// One MiB plus an uneven remainder, so the 1 MiB, size − 1 and complete cases below are three
// different resume points.
constexpr std::size_t kSize = (1u << 20) + 70'001;

// Two ways to run the worker on one entry: upload runs it to the end on the real engine, and
// start_offset runs it on the probe engine only until its first paced chunk, to learn where it
// began.
class FileUploadTest : public TransferWorkerTest {
 protected:
  transfers::JobResult upload(const transfers::TransferHandle& entry, const std::string& local,
                              const std::string& remote, std::uint64_t offset) {
    return run_sync(runtime(), transfers::upload_single_file(context(), id_of(entry), session_id_,
                                                             local, remote, entry, offset));
  }
  // The probe leaves the entry unpaused with its counter as it stood, so an upload on the same
  // entry afterwards continues from that count.
  Start start_offset(const transfers::TransferHandle& entry, const std::string& local,
                     const std::string& remote, std::uint64_t offset) {
    return start_of(entry, [&](transfers::WorkerContext probing) {
      return run_sync(runtime(), transfers::upload_single_file(probing, id_of(entry), session_id_,
                                                               local, remote, entry, offset));
    });
  }
  // Both paths sit in the fixture's temporary directory, so the target and its partials can be
  // inspected with std::filesystem.
  std::string local_ = (dir_.path() / "source.bin").string();
  std::string remote_ = (dir_.path() / "target.bin").string();
};

// Each case pairs a partial's content and the offset asked for with the expected start: the
// smaller of the partial's length and the offset when the partial agrees with the source,
// otherwise 0. For example, 4000 partial bytes against offset 10'000 start at 4000, and 12'000
// against 10'000 start at 10'000.
TEST_F(FileUploadTest, ResumesWherePartialAndSourceAgree) {
  const std::string content = pattern_bytes(kSize);
  write_file(local_, content);
  std::string differing = content.substr(0, 4096);
  // One byte near the start of this 4096-byte partial no longer matches the source, which must
  // force a start from 0.
  differing[17] ^= 0x5a;
  struct Case {
    const char* name;
    std::string partial;
    std::uint64_t offset;
    std::uint64_t starts_at;
  };
  // What a crash leaves: the end of the written part never reached the disk.
  std::string torn_tail = content.substr(0, 1u << 20);
  // The last 3000 bytes before the 1 MiB offset are zeroed, so only the bytes just before the
  // offset disagree with the source, and the start must still fall to 0.
  std::fill(torn_tail.end() - 3000, torn_tail.end(), '\0');
  const Case cases[] = {
      {"empty partial", "", 1000, 0},
      {"one byte", content.substr(0, 1), 1, 1},
      {"1 KiB", content.substr(0, 1024), 1024, 1024},
      {"1 MiB, past the checked 64 KiB", content.substr(0, 1u << 20), 1u << 20, 1u << 20},
      {"size - 1", content.substr(0, kSize - 1), kSize - 1, kSize - 1},
      {"complete", content, kSize, kSize},
      {"offset beyond the partial", content.substr(0, 4000), 10'000, 4000},
      {"partial longer than the offset", content.substr(0, 12'000), 10'000, 10'000},
      {"first bytes differ", differing, 4096, 0},
      {"the bytes before the offset differ", torn_tail, 1u << 20, 0},
      {"no partial", std::string(), 5000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = file_entry(TransferDirection::kUpload, local_, remote_);
    const std::string partial = transfers::partial_file_name(*entry, remote_);
    // The empty-partial case writes a zero-length file while "no partial" writes none, so both an
    // empty and an absent partial are shown to start at 0.
    if (std::string_view(c.name) != "no partial") write_file(partial, c.partial);
    // A fresh entry per case has its own partial name, so no case can resume from an earlier
    // case's file.
    const Start start = start_offset(entry, local_, remote_, c.offset);
    EXPECT_EQ(start.offset, c.starts_at);
    // Only the complete case has nothing left to copy, and then the probe run finishes instead of
    // pausing.
    EXPECT_EQ(start.finished, c.starts_at == kSize);
    if (!start.finished) {
      // A chunk whose pacing wait ended as the pause came is still written.
      EXPECT_EQ(std::filesystem::file_size(partial), entry->transferred().load());
      // The difference is unsigned, so this also fails if the partial were shorter than the start
      // point.
      EXPECT_LE(std::filesystem::file_size(partial) - c.starts_at, 1u) << "the paused partial";
    }
    // The full run is given the case's own offset, not the probed start, so the worker repeats its
    // checks on the partial the probe just extended.
    auto done = upload(entry, local_, remote_, c.offset);
    ASSERT_TRUE(done) << format_app_error(done.error());
    EXPECT_EQ(file_digest(remote_), sha256(content));
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_EQ(entry->transferred().load(), kSize);
    // Removing the target lets the next case begin without an existing remote file; the commit has
    // already removed the partial.
    std::filesystem::remove(remote_);
  }
}

// A recorded source identity with the right size but another time makes a matching 50'000-byte
// partial unusable: the start falls to 0 and the spec then holds the source's real modification
// time in seconds.
TEST_F(FileUploadTest, AChangedSourceStartsOverAndIsRecorded) {
  const std::string content = pattern_bytes(200'000);
  write_file(local_, content);
  auto entry = file_entry(TransferDirection::kUpload, local_, remote_);
  entry->spec().with([](std::optional<transfers::TransferSpec>& spec) {
    spec->source = transfers::SourceIdentity{200'000, 1, 1};  // another time: another file
  });
  write_file(transfers::partial_file_name(*entry, remote_), content.substr(0, 50'000));
  EXPECT_EQ(start_offset(entry, local_, remote_, 50'000).offset, 0u);
  struct stat status {};
  ASSERT_EQ(::stat(local_.c_str(), &status), 0);
  EXPECT_EQ(entry->spec().get()->source->mtime, static_cast<std::uint64_t>(status.st_mtim.tv_sec));
}

// A pause and then a cancel are each raised from a second thread once more than 200'000 bytes are
// counted; neither run may create the target or touch the partial of another entry on the same
// paths.
TEST_F(FileUploadTest, PauseKeepsThePartialCancelRemovesItOthersAreNeverTouched) {
  write_file(local_, pattern_bytes(3u << 20));
  auto other = file_entry(TransferDirection::kUpload, local_, remote_);
  const std::string foreign = transfers::partial_file_name(*other, remote_);
  write_file(foreign, "another transfer's bytes");

  // Slow enough that the flags are seen mid-copy.
  ASSERT_TRUE(engine_->scheduler.apply_limits({8, 4, 512 * 1024, 0}));
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "pause");
    auto entry = file_entry(TransferDirection::kUpload, local_, remote_);
    const std::string partial = transfers::partial_file_name(*entry, remote_);
    // The owner value in the name is why two entries on the same target never share a partial.
    EXPECT_EQ(partial, remote_ + "." + entry->owner.get() + ".ombrel-part");
    std::thread stopper([&] {
      eventually([&] { return entry->transferred().load() > 200'000; });
      (cancel ? entry->cancelled() : entry->paused()).store(true);
    });
    auto result = upload(entry, local_, remote_, 0);
    // Joined before the checks, so the flag is certainly set and the thread's references to this
    // round's entry have ended.
    stopper.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(error_is(result.error(), cancel ? "cancelled" : "paused"));
    EXPECT_EQ(std::filesystem::exists(partial), !cancel);
    if (!cancel) {
      // The counter had passed 200'000 before the pause was set, and the kept partial holds at
      // least those bytes.
      EXPECT_GE(std::filesystem::file_size(partial), 200'000u);
    }
    EXPECT_FALSE(std::filesystem::exists(remote_));
  }
  EXPECT_EQ(read_file(foreign), "another transfer's bytes");
}

// A run under the transfer runner loses its session after more than 1 MiB; it must end waiting for
// a connection with the partial kept, and a new session must resume no further than the partial
// holds.
TEST_F(FileUploadTest, ALostConnectionWaitsAndTheNextSessionResumes) {
  const std::string content = pattern_bytes(6u << 20, 7);
  write_file(local_, content);
  ASSERT_TRUE(engine_->scheduler.apply_limits({8, 4, 1u << 20, 0}));
  auto entry = file_entry(TransferDirection::kUpload, local_, remote_);
  const std::string id = id_of(entry);
  const std::string partial = transfers::partial_file_name(*entry, remote_);
  entry->running.store(true);
  // A copy of the first id, so the job and the killer keep naming the dropped session after
  // session_id_ is replaced by the reconnect.
  const std::string first_session = session_id_;
  // The job holds the entry by value and the worker is built only when the runner calls it.
  transfers::TransferRun run{id, first_session, entry, true, [&, entry]() {
                               return transfers::upload_single_file(context(), id, first_session,
                                                                    local_, remote_, entry, 0);
                             }};
  // In order: the engine stops seeing the session, sshd drops its connections, then the drop is
  // reported.
  std::thread killer([&] {
    eventually([&] { return entry->transferred().load() > (1u << 20); });
    forget_session(first_session);
    peer().kill_sessions();
    // What the connection manager does when it tears the session down.
    transfers::mark_session_dropped(*engine_, events_, first_session);
  });
  // Blocks until the runner ends the run on the lost session; the killer may still be finishing,
  // so it is joined afterwards.
  run_sync(runtime(), transfers::run_transfer_task(*engine_, events_, std::move(run)));
  killer.join();
  EXPECT_FALSE(entry->done().load());
  EXPECT_TRUE(entry->waiting_for_connection.load());
  ASSERT_TRUE(std::filesystem::exists(partial));
  const std::uint64_t kept = std::filesystem::file_size(partial);
  EXPECT_GT(kept, 0u);
  EXPECT_FALSE(std::filesystem::exists(remote_));

  // The limits from the drop phase are replaced before the second session runs.
  ASSERT_TRUE(engine_->scheduler.apply_limits({8, 4, 0, 0}));
  session_id_ = connect_with_key();
  // The counter can be ahead of the bytes that reached the partial on disk, so the expected start
  // is the smaller of the counter and the kept size.
  const std::uint64_t offset = entry->transferred().load();
  EXPECT_EQ(start_offset(entry, local_, remote_, offset).offset, std::min(offset, kept));
  auto done = upload(entry, local_, remote_, offset);
  ASSERT_TRUE(done) << format_app_error(done.error());
  EXPECT_EQ(file_digest(remote_), sha256(content));
}

// The worker must stop without committing when the source's time changes mid-copy, and refuse a
// source that is a symbolic link.
TEST_F(FileUploadTest, ChecksBeforeTheCommit) {
  // A source whose time moves while it is copied.
  write_file(local_, pattern_bytes(2u << 20));
  ASSERT_TRUE(engine_->scheduler.apply_limits({8, 4, 1u << 20, 0}));
  auto touched = file_entry(TransferDirection::kUpload, local_, remote_);
  std::thread toucher([&] {
    eventually([&] { return touched->transferred().load() > 100'000; });
    // Once more than 100'000 bytes are counted, both of the source's times are set to 1000
    // seconds, so the source no longer matches what was recorded at the start.
    const struct timeval times[2] = {{1000, 0}, {1000, 0}};
    ::utimes(local_.c_str(), times);
  });
  auto changed = upload(touched, local_, remote_, 0);
  toucher.join();
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().detail,
            "upload source changed while transferring; partial kept, target untouched");
  EXPECT_TRUE(std::filesystem::exists(transfers::partial_file_name(*touched, remote_)));
  EXPECT_FALSE(std::filesystem::exists(remote_));
  // The paced limits are replaced before the link case.
  ASSERT_TRUE(engine_->scheduler.apply_limits({8, 4, 0, 0}));

  // A link is refused before anything remote happens.
  const std::string link = (dir_.path() / "link").string();
  std::filesystem::create_symlink(local_, link);
  // The entry's local path is the link itself, pointing at the regular source file.
  auto linked = file_entry(TransferDirection::kUpload, link, remote_);
  auto refused = upload(linked, link, remote_, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "single-file transfers do not follow symbolic links");
  EXPECT_FALSE(std::filesystem::exists(transfers::partial_file_name(*linked, remote_)));
}

// An empty source, a replaced target keeping its own mode, preserved times and mode when asked,
// and a folder standing where the target should be.
TEST_F(FileUploadTest, EmptyFilesMetadataAndReplacedTargets) {
  write_file(local_, "");
  auto empty = file_entry(TransferDirection::kUpload, local_, remote_);
  ASSERT_TRUE(upload(empty, local_, remote_, 0));
  EXPECT_EQ(std::filesystem::file_size(remote_), 0u);
  // Every report of the empty upload is checked, so no stage field may appear in any of them.
  for (const Json& report : reports(empty)) EXPECT_FALSE(report.contains("stage"));

  // An existing target's permission bits stay on the new content.
  ::chmod(remote_.c_str(), 0640);
  write_file(local_, "new content");
  ::chmod(local_.c_str(), 0604);
  auto replacing = file_entry(TransferDirection::kUpload, local_, remote_);
  // Without preserve options the replaced target keeps its own 0640 rather than the source's 0604.
  ASSERT_TRUE(upload(replacing, local_, remote_, 0));
  EXPECT_EQ(read_file(remote_), "new content");
  struct stat status {};
  ::stat(remote_.c_str(), &status);
  EXPECT_EQ(status.st_mode & 07777, 0640u);

  // Asked for: times and permissions of the source.
  const struct timeval times[2] = {{1'600'000'000, 0}, {1'500'000'000, 0}};
  ::utimes(local_.c_str(), times);
  // utimes takes access time first, so the source's mtime is 1'500'000'000 and the target must
  // show exactly that.
  auto preserving = file_entry(TransferDirection::kUpload, local_, remote_);
  preserving->presentation.with([](transfers::Presentation& presentation) {
    presentation.options = transfers::TransferOptions{true, true, false};
  });
  ASSERT_TRUE(upload(preserving, local_, remote_, 0));
  ::stat(remote_.c_str(), &status);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  EXPECT_EQ(status.st_mtim.tv_sec, 1'500'000'000);
  struct stat source {};
  ::stat(local_.c_str(), &source);  // reading the source may have moved its access time
  EXPECT_EQ(status.st_atim.tv_sec, source.st_atim.tv_sec);

  // A folder in the target's place is never replaced; the copy waits beside it.
  const std::string folder = (dir_.path() / "folder").string();
  std::filesystem::create_directories(folder + "/inside");
  auto over_folder = file_entry(TransferDirection::kUpload, local_, folder);
  // The error names the partial, and the folder, its contents and the backup name beside it must
  // all be left as they were, with the full content waiting in the partial.
  auto refused = upload(over_folder, local_, folder, 0);
  ASSERT_FALSE(refused);
  const std::string partial = transfers::partial_file_name(*over_folder, folder);
  EXPECT_EQ(refused.error().detail, folder +
                                        " is a folder; a file transfer never replaces a folder "
                                        "(completed copy kept at " +
                                        partial + ")");
  EXPECT_TRUE(std::filesystem::is_directory(folder + "/inside"));
  EXPECT_FALSE(std::filesystem::exists(folder + ".ombrel-bak"));
  EXPECT_EQ(read_file(partial), "new content");
}

}  // namespace
}  // namespace ombrel::test
