// The folder download worker against sshd: the local tree it builds, the paths it leaves
// out, the conflict question and its answers, files whose local copy already counts as
// complete, partials it resumes or drops, and one failing file among many.

#include "transfers/directory_download.hpp"

#include <algorithm>
#include <cstdlib>

#include <sys/stat.h>
#include <utime.h>

#include "tests/integration/transfers/folder_test_support.hpp"
#include "transfers/conflict_commands.hpp"
#include "transfers/directory_upload.hpp"
#include "transfers/partial_names.hpp"

namespace ombrel::test {
namespace {

using transfers::DownloadConflict;
using transfers::TransferDirection;

class DirectoryDownloadTest : public FolderTransferTest {
 protected:
  // Builds a folder download entry from local_ to remote_. The option fields are passed by
  // position: the tests below pass {false, false, true} when a symbolic link must fail the run,
  // and {true, false, false} when it is only skipped and recorded.
  transfers::TransferHandle download_entry(transfers::TransferOptions options = {}) {
    return folder_entry(TransferDirection::kDownload, local_.string(), remote_.string(), options);
  }
  // Returns the worker's awaitable without running it. The entry is passed twice, once as its id
  // and once as the handle the worker reports through. With std::nullopt the worker is left to ask
  // about conflicts, which the conflict tests wait for. Tests that must not stop for a question
  // pass an empty ConflictDecisions instead.
  asio::awaitable<transfers::JobResult> download(
      const transfers::TransferHandle& entry,
      std::optional<transfers::ConflictDecisions> decisions = std::nullopt,
      std::uint32_t concurrency = 4) {
    return transfers::download_directory(context(), id_of(entry), session_id_, remote_.string(),
                                         local_.string(), concurrency, std::move(decisions), entry);
  }
  // Blocks until the worker's JobResult is ready: start launches the awaitable and finish waits
  // for it.
  transfers::JobResult download_now(
      const transfers::TransferHandle& entry,
      std::optional<transfers::ConflictDecisions> decisions = std::nullopt,
      std::uint32_t concurrency = 4) {
    auto running = start(download(entry, std::move(decisions), concurrency));
    return finish(running);
  }
  // Both folders sit under the test's temporary directory. The worker reaches remote_ through the
  // SFTP session, while the test sets it up and checks it with plain filesystem calls.
  std::filesystem::path local_ = dir_.path() / "local";
  std::filesystem::path remote_ = dir_.path() / "remote";
};

TEST_F(DirectoryDownloadTest, BuildsTheTreeAndSkipsLinksAndPartials) {
  // Four regular files, one of them empty. read_tree(local_) must equal exactly this map
  // afterwards, so nothing else created in remote_ below may land as a file.
  const Tree tree = {{"a.txt", pattern_bytes(70'000, 1)},
                     {"zero", ""},
                     {"one/b.bin", pattern_bytes(300'000, 2)},
                     {"one/two/c.bin", pattern_bytes(9, 3)}};
  make_tree(remote_, tree);
  std::filesystem::create_directories(remote_ / "one" / "two" / "empty");
  // A file with a partial name on the server. It must not be downloaded, because the equality
  // check on the local tree leaves no room for it.
  write_file(remote_ / "one" / "x.abc.ombrel-part", "someone's partial");
  // This link is the only entry expected in details, with no local path because nothing was
  // written for it.
  std::filesystem::create_symlink(remote_ / "a.txt", remote_ / "one" / "link");

  auto entry = download_entry({true, false, false});
  // A concurrency of 0 is passed here, and the run must still complete the whole tree.
  auto result = download_now(entry, std::nullopt, 0);
  ASSERT_TRUE(result) << format_app_error(result.error());
  EXPECT_EQ(read_tree(local_), tree);
  EXPECT_TRUE(std::filesystem::is_directory(local_ / "one" / "two" / "empty"));
  EXPECT_EQ(entry->skipped_symlinks.load(), 1u);
  EXPECT_EQ(details(entry),
            (std::vector<transfers::PathResult>{{(remote_ / "one" / "link").string(), std::nullopt,
                                                 "skipped", "symbolic links are not followed"}}));
  // Folder times are copied after their contents were written.
  for (const char* folder : {"one", "one/two", "one/two/empty"}) {
    // Both stat buffers are value-initialised, so a failed stat cannot leave garbage in the fields
    // compared below.
    struct stat local {
    }, remote{};
    ASSERT_EQ(::stat((local_ / folder).c_str(), &local), 0);
    ASSERT_EQ(::stat((remote_ / folder).c_str(), &remote), 0);
    // Only whole seconds are compared. Nanoseconds are not checked.
    EXPECT_EQ(local.st_mtim.tv_sec, remote.st_mtim.tv_sec) << folder;
  }
  auto spec = entry->spec().get();
  ASSERT_TRUE(spec->baselines);
  // One baseline per regular file: 4, counting the empty "zero" but not the link, the foreign
  // partial or the empty folder.
  EXPECT_EQ(spec->baselines->size(), tree.size());

  // Second run on the same remote tree, with the option that rejects links. The whole job fails,
  // and its error names the link's remote path.
  auto rejecting = download_entry({false, false, true});
  auto refused = download_now(rejecting);
  ASSERT_FALSE(refused);
  EXPECT_EQ(detail_of(refused.error()),
            "symbolic link rejected by transfer policy: " + (remote_ / "one" / "link").string());
}

TEST_F(DirectoryDownloadTest, AsksAboutLocalFilesAndAppliesTheAnswer) {
  // Three of these names already exist locally. fresh.txt does not, so the question below lists 3
  // paths, not 4.
  make_tree(remote_, {{"report.pdf", "new report"},
                      {"skip.txt", "new skip"},
                      {"same.txt", "new same"},
                      {"fresh.txt", "fresh"}});
  // "report (1).pdf" exists only locally. It occupies the first rename candidate, so the renamed
  // download has to go further.
  make_tree(local_, {{"report.pdf", "old"},
                     {"report (1).pdf", "taken"},
                     {"skip.txt", "old skip"},
                     {"same.txt", "old same"}});
  auto entry = download_entry();
  auto running = start(download(entry));
  auto asked = wait_report(entry, [](const Json& r) { return r.contains("needsConflicts"); });
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["needsConflicts"].size(), 3u);
  // The first question raised by this entry carries request number 1.
  EXPECT_EQ(entry->conflict_request.load(), 1u);
  const auto remote = [&](const char* name) { return (remote_ / name).string(); };
  // The rename answer names the existing local path. The worker derives the new name from it:
  // "report.pdf" and "report (1).pdf" are both taken, so it lands as "report (2).pdf".
  transfers::ConflictDecisions answer = {
      {remote("report.pdf"), {DownloadConflict::Action::kRename, (local_ / "report.pdf").string()}},
      {remote("skip.txt"), {DownloadConflict::Action::kSkip, ""}},
      {remote("same.txt"), {DownloadConflict::Action::kOverwrite, ""}}};
  // Answering request 0 while request 1 is open is rejected with this exact text, and the stored
  // decisions are left unset.
  auto expired = run_sync(
      runtime(), transfers::transfer_resolve_conflicts_in(*engine_, id_of(entry), 0, answer));
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), "conflict request has expired");
  auto stored = run_sync(
      runtime(), transfers::transfer_resolve_conflicts_in(*engine_, id_of(entry), 1, answer));
  ASSERT_TRUE(stored) << stored.error();
  auto result = finish(running);
  ASSERT_TRUE(result) << format_app_error(result.error());
  EXPECT_EQ(read_tree(local_), (Tree{{"report.pdf", "old"},
                                     {"report (1).pdf", "taken"},
                                     {"report (2).pdf", "new report"},
                                     {"skip.txt", "old skip"},
                                     {"same.txt", "new same"},
                                     {"fresh.txt", "fresh"}}));
  // Only the skipped file is recorded. The overwrite and the rename count as normal transfers and
  // leave no detail.
  EXPECT_EQ(details(entry),
            (std::vector<transfers::PathResult>{{remote("skip.txt"), (local_ / "skip.txt").string(),
                                                 "skipped", "conflict decision"}}));
  // The spec holds the answer with the name actually chosen.
  EXPECT_EQ(entry->spec().get()->conflicts->at(remote("report.pdf")).local_path,
            (local_ / "report (2).pdf").string());
}

TEST_F(DirectoryDownloadTest, PauseWhileAskingEndsTheWait) {
  make_tree(remote_, {{"a.txt", "new"}});
  make_tree(local_, {{"a.txt", "old"}});
  auto entry = download_entry();
  auto running = start(download(entry));
  ASSERT_TRUE(wait_report(entry, [](const Json& r) { return r.contains("needsConflicts"); }));
  // Setting paused while the worker waits for conflict answers ends that wait: the job returns a
  // "paused" error instead of hanging.
  entry->paused().store(true);
  auto result = finish(running);
  ASSERT_FALSE(result);
  EXPECT_TRUE(error_is(result.error(), "paused"));
  // Once the pause has ended the question, answering its request number 1 fails.
  auto late =
      run_sync(runtime(), transfers::transfer_resolve_conflicts_in(*engine_, id_of(entry), 1, {}));
  EXPECT_FALSE(late);
  // Handing decisions over without a request number works on a paused transfer.
  EXPECT_TRUE(run_sync(runtime(),
                       transfers::sftp_download_dir_set_conflicts_in(*engine_, id_of(entry), {})));
  // Nothing was written over the local file before the pause ended the job.
  EXPECT_EQ(read_file(local_ / "a.txt"), "old");
}

TEST_F(DirectoryDownloadTest, OnlyCopiesItPutInPlaceCountAsCompleteAndItAsksNothingAboutThem) {
  // "remote!" and "local!!" are both 7 bytes, so size alone cannot tell the local copy is foreign.
  // "before" and "after!" are both 6, so only the time changes what the second run sees for
  // changed.txt.
  make_tree(remote_, {{"same-size.txt", "remote!"},
                      {"kept.txt", "kept"},
                      {"changed.txt", "before"},
                      {"zero.txt", ""}});
  // zero.txt is empty on both sides before the first run.
  make_tree(local_, {{"same-size.txt", "local!!"}, {"zero.txt", ""}});
  auto entry = download_entry();
  // A local file of the remote size that this transfer never wrote is not a finished copy.
  auto first = download_now(entry, transfers::ConflictDecisions{});
  ASSERT_TRUE(first) << format_app_error(first.error());
  const Tree pulled = {{"same-size.txt", "remote!"},
                       {"kept.txt", "kept"},
                       {"changed.txt", "before"},
                       {"zero.txt", ""}};
  EXPECT_EQ(read_tree(local_), pulled);

  // Run again as a restart does, without decisions: every local file is now its own, so
  // nothing is asked; only the source that changed (same size, new time) is pulled again.
  write_file(remote_ / "changed.txt", "after!");
  const struct utimbuf later { 1'000'000'000, 1'000'000'000 };
  ASSERT_EQ(::utime((remote_ / "changed.txt").c_str(), &later), 0);
  // Reports are appended across runs. Only those after this index belong to the second run.
  const std::size_t reports_before = reports(entry).size();
  auto running = start(download(entry));
  // Polls every 20 ms until the job ends, the worker raises a question (conflict_request leaves
  // 0), or 60 seconds pass. The body is empty because the condition does all the work.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (running.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
         entry->conflict_request.load() == 0 && std::chrono::steady_clock::now() < deadline) {
  }
  // If the worker asked anyway, pausing makes finish return instead of waiting for an answer that
  // never comes. The assertion below then reports the failure.
  if (entry->conflict_request.load() != 0) entry->paused().store(true);
  auto second = finish(running);
  ASSERT_EQ(entry->conflict_request.load(), 0u) << "it asked about the files it wrote";
  ASSERT_TRUE(second) << format_app_error(second.error());
  Tree expected = pulled;
  expected["changed.txt"] = "after!";
  EXPECT_EQ(read_tree(local_), expected);
  const std::vector<Json> seen = reports(entry);
  const auto preparing =
      std::find_if(seen.begin() + static_cast<std::ptrdiff_t>(reports_before), seen.end(),
                   [](const Json& r) { return stage_is(r, "preparing"); });
  ASSERT_NE(preparing, seen.end());
  // The only two files whose sizes sum to 11 are same-size.txt (7) and kept.txt (4). So those two
  // count as complete at preparation, and changed.txt and zero.txt do not.
  EXPECT_EQ((*preparing)["folder"]["completedFiles"], 2);
  EXPECT_EQ((*preparing)["folder"]["totalFiles"], 4);
  EXPECT_EQ((*preparing)["transferred"], 11);
}

TEST_F(DirectoryDownloadTest, PartialsResumeOrStartOver) {
  // Every case uses the same 300'000-byte remote content, so a correct finish makes each local
  // file equal to it.
  const std::string content = pattern_bytes(300'000, 5);
  std::string differing = content.substr(0, 100'000);
  // Flips one bit in byte 3 of a 100'000-byte prefix, so the partial disagrees with the source
  // almost at once.
  differing[3] ^= 0x40;
  struct Case {
    const char* name;
    std::string partial;
  };
  // What a crash leaves: the end of the written part never reached the disk.
  const auto torn_at = [&](std::size_t length) {
    std::string torn = content.substr(0, length);
    std::fill(torn.end() - 3000, torn.end(), '\0');
    return torn;
  };
  // The cases are a clean prefix, mismatches at the start and at the end, a partial longer than
  // the source, and a complete partial with and without its tail. The test does not tell resumed
  // files from restarted ones: only the final content and the absence of partials are checked.
  const Case cases[] = {{"prefix", content.substr(0, 100'000)},
                        {"first bytes differ", differing},
                        {"last bytes differ", torn_at(200'000)},
                        {"longer than the file", content + "tail"},
                        {"complete", content},
                        {"complete but its tail never written", torn_at(content.size())}};
  auto entry = download_entry();
  Tree tree;
  for (const Case& c : cases) {
    tree[c.name] = content;
    make_tree(remote_, {{c.name, content}});
    std::filesystem::create_directories(local_);
    // The partial's name is derived from both the entry and the target path, so the worker finds
    // exactly these files for this entry.
    write_file(transfers::partial_file_name(*entry, (local_ / c.name).string()), c.partial);
  }
  auto result = download_now(entry, transfers::ConflictDecisions{});
  ASSERT_TRUE(result) << format_app_error(result.error());
  EXPECT_EQ(read_tree(local_), tree);
  // Only the top level of local_ is scanned, which is where every case put its partial.
  for (const auto& item : std::filesystem::directory_iterator(local_)) {
    EXPECT_FALSE(transfers::is_partial_name(item.path().filename().string())) << item.path();
  }
}

TEST_F(DirectoryDownloadTest, OneFailingFileDoesNotStopTheOthers) {
  Tree tree;
  // Ten files of 2000 to 2009 bytes, each with its own pattern seed, so a mix-up between files
  // would show in the comparison.
  for (int i = 0; i < 10; ++i) tree["f" + std::to_string(i)] = pattern_bytes(2000 + i, i + 1);
  make_tree(remote_, tree);
  auto entry = download_entry({true, false, false});
  // A folder where one file's partial should go: that partial cannot be opened.
  std::filesystem::create_directories(
      transfers::partial_file_name(*entry, (local_ / "f4").string()));
  auto result = download_now(entry, transfers::ConflictDecisions{});
  // The job as a whole reports failure, even though the other files complete.
  ASSERT_FALSE(result);
  const auto failed = details(entry);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].path, (remote_ / "f4").string());
  EXPECT_EQ(failed[0].outcome, "failed");
  // The recorded message for f4 is the formatted job error itself, and its detail names the failed
  // step.
  EXPECT_EQ(failed[0].message, format_app_error(result.error()));
  EXPECT_TRUE(detail_of(result.error()).starts_with("create local partial "))
      << detail_of(result.error());
  Tree landed = read_tree(local_);
  // Nine files land: every file except f4, each with its own content.
  EXPECT_EQ(landed.size(), 9u);
  for (const auto& [name, content] : tree) {
    if (name != "f4") {
      EXPECT_EQ(landed[name], content) << name;
    }
  }
}

// Many small files both ways: per-file cost, not bytes, decides this. The suite's time limit
// holds 100 under the sanitizers on CI; OMBREL_TEST_FOLDER_FILES=10000 runs the full count.
int small_file_count() {
  // A missing, non-numeric, zero or negative value falls back to 100. std::atoi returns 0 for text
  // it cannot read.
  const char* text = std::getenv("OMBREL_TEST_FOLDER_FILES");
  const int wanted = text ? std::atoi(text) : 0;
  return wanted > 0 ? wanted : 100;
}

TEST_F(DirectoryDownloadTest, ManySmallFilesBothWays) {
  const int kFiles = small_file_count();
  const std::string content = pattern_bytes(4096, 9);
  // File i goes into folder d(i % 100). With 100 files each folder holds one; with 10000 each
  // holds 100. With fewer than 100 files, the folders from d(kFiles) on stay empty.
  for (int folder = 0; folder < 100; ++folder) {
    const auto path = dir_.path() / "source" / ("d" + std::to_string(folder));
    std::filesystem::create_directories(path);
    for (int i = folder; i < kFiles; i += 100)
      write_file(path / ("f" + std::to_string(i)), content);
  }
  auto up =
      folder_entry(TransferDirection::kUpload, (dir_.path() / "source").string(), remote_.string());
  // The files share a few sessions: at most four copy at once, besides the phases' own.
  std::size_t sessions = peer_->sftp_sessions_started();
  auto uploading =
      start(transfers::run_directory_upload(context(), *up->spec().get(), id_of(up), up));
  auto uploaded = finish(uploading);
  ASSERT_TRUE(uploaded) << format_app_error(uploaded.error());
  EXPECT_EQ(up->upload.get().size(), static_cast<std::size_t>(kFiles));
  // The upload may open at most 4 copying sessions plus 3 others. The download below is held to 4
  // plus 2.
  EXPECT_LE(peer_->sftp_sessions_started() - sessions, 4u + 3u);

  sessions = peer_->sftp_sessions_started();
  auto down = download_entry();
  auto downloaded = download_now(down);
  ASSERT_TRUE(downloaded) << format_app_error(downloaded.error());
  EXPECT_LE(peer_->sftp_sessions_started() - sessions, 4u + 2u);
  const Tree landed = read_tree(local_);
  ASSERT_EQ(landed.size(), static_cast<std::size_t>(kFiles));
  // Every file landed with the same 4096-byte content, so any truncated or mixed file fails the
  // check.
  for (const auto& [name, bytes] : landed) ASSERT_EQ(bytes, content) << name;
  // At the end the byte counter equals the planned total.
  EXPECT_EQ(down->transferred().load(), down->total().load());
}

}  // namespace
}  // namespace ombrel::test
