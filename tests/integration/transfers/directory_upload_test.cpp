// The folder upload worker against sshd: what lands on the server and what is recorded per
// path, the conflict question and its answers, restarts that trust the baselines, pauses
// that reach every child, and folders that cannot be read.

#include "transfers/directory_upload.hpp"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "tests/integration/transfers/folder_test_support.hpp"
#include "tests/support/effective_user.hpp"
#include "transfers/conflict_commands.hpp"
#include "transfers/partial_names.hpp"

namespace ombrel::test {
namespace {

using transfers::DownloadConflict;
using transfers::TransferDirection;

// Fixture for folder uploads. Unlike the download fixture, the worker takes its paths from the
// entry's spec, not from arguments.
class DirectoryUploadTest : public FolderTransferTest {
 protected:
  transfers::TransferHandle upload_entry(transfers::TransferOptions options = {}) {
    return folder_entry(TransferDirection::kUpload, local_.string(), remote_.string(), options);
  }
  asio::awaitable<transfers::JobResult> upload(const transfers::TransferHandle& entry) {
    return transfers::run_directory_upload(context(), *entry->spec().get(), id_of(entry), entry);
  }
  transfers::JobResult upload_now(const transfers::TransferHandle& entry) {
    auto running = start(upload(entry));
    return finish(running);
  }
  std::filesystem::path local_ = dir_.path() / "local";
  std::filesystem::path remote_ = dir_.path() / "remote";
};

TEST_F(DirectoryUploadTest, CopiesTheTreeAndRecordsWhatItLeftOut) {
  // Five regular files, including an empty one and a file inside "hollow". The remote tree must
  // equal exactly this map afterwards.
  const Tree tree = {{"a.txt", pattern_bytes(70'000, 1)},
                     {"empty", ""},
                     {"sub/b.bin", pattern_bytes(200'000, 2)},
                     {"sub/deeper/c.bin", pattern_bytes(5, 3)},
                     {"hollow/.keep", "k"}};
  make_tree(local_, tree);
  std::filesystem::create_directories(local_ / "nothing-inside");
  // A file with a partial name in the source. It is not uploaded, which the equality check on the
  // remote tree shows.
  write_file(local_ / "stale.bin.0123.ombrel-part", "left by another run");
  std::filesystem::create_symlink(local_ / "a.txt", local_ / "link-to-a");
  // A FIFO in the source is neither uploaded nor recorded in details. Only the link appears there.
  ASSERT_EQ(::mkfifo((local_ / "pipe").c_str(), 0600), 0);
  std::filesystem::create_directories(remote_ / "sub");  // existing folders are accepted

  auto entry = upload_entry();
  auto result = upload_now(entry);
  ASSERT_TRUE(result) << format_app_error(result.error());
  EXPECT_EQ(read_tree(remote_), tree);
  EXPECT_TRUE(std::filesystem::is_directory(remote_ / "nothing-inside"));
  EXPECT_FALSE(std::filesystem::exists(remote_ / "pipe"));
  EXPECT_FALSE(std::filesystem::exists(remote_ / "link-to-a"));
  EXPECT_EQ(entry->skipped_symlinks.load(), 1u);
  EXPECT_EQ(details(entry),
            (std::vector<transfers::PathResult>{{(local_ / "link-to-a").string(), std::nullopt,
                                                 "skipped", "symbolic links are not followed"}}));
  // Sums 70'000 + 0 + 200'000 + 5 + 1 = 270'006 bytes. Both the transferred and the total counter
  // must reach exactly that.
  std::uint64_t bytes = 0;
  for (const auto& [path, content] : tree) bytes += content.size();
  EXPECT_EQ(entry->transferred().load(), bytes);
  EXPECT_EQ(entry->total().load(), bytes);
  const auto all = reports(entry);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front()["stage"], "scanning");
  // The finalizing report counts all 5 files as both planned and completed.
  auto last = wait_report(entry, [](const Json& r) { return stage_is(r, "finalizing"); });
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["folder"]["totalFiles"], tree.size());
  EXPECT_EQ((*last)["folder"]["completedFiles"], tree.size());
  // Children write partials named after the parent's owner and leave none behind.
  for (const auto& item : std::filesystem::recursive_directory_iterator(remote_)) {
    EXPECT_FALSE(transfers::is_partial_name(item.path().filename().string())) << item.path();
  }
}

TEST_F(DirectoryUploadTest, RejectedLinkFailsTheScanBeforeTheServerIsAsked) {
  make_tree(local_, {{"a.txt", "a"}});
  // A relative link target. The run refuses it by being a link, before anything on the server is
  // touched, so remote_ is never created.
  std::filesystem::create_symlink("a.txt", local_ / "link");
  auto entry = upload_entry({false, false, true});
  auto result = upload_now(entry);
  ASSERT_FALSE(result);
  EXPECT_EQ(detail_of(result.error()),
            "symbolic link rejected by transfer policy: " + (local_ / "link").string());
  EXPECT_FALSE(std::filesystem::exists(remote_));
}

TEST_F(DirectoryUploadTest, RootAndFolderRefusals) {
  make_tree(local_, {{"sub/a.txt", "a"}});
  std::filesystem::create_directories(remote_);
  // A plain file where the tree needs the folder "sub". Creating it fails, and the error starts
  // with "mkdir" and the remote path.
  write_file(remote_ / "sub", "a plain file where a folder is needed");
  auto blocked = upload_now(upload_entry());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(detail_of(blocked.error()).starts_with("mkdir " + (remote_ / "sub").string() + ": "))
      << detail_of(blocked.error());

  // The upload root itself is a symbolic link to a real directory, and it is refused with a fixed
  // message.
  std::filesystem::create_symlink(local_, dir_.path() / "link-root");
  auto linked = folder_entry(TransferDirection::kUpload, (dir_.path() / "link-root").string(),
                             remote_.string());
  auto refused = upload_now(linked);
  ASSERT_FALSE(refused);
  EXPECT_EQ(detail_of(refused.error()), "upload root must be a real directory");
}

TEST_F(DirectoryUploadTest, ConflictAnswersRenameSkipAndOverwrite) {
  // Five of these six names exist on the server. fresh.txt does not, so the question lists 5
  // paths.
  make_tree(local_, {{"report.pdf", "new report"},
                     {"archive.tar.gz", "new archive"},
                     {".bashrc", "new rc"},
                     {"keep.txt", "new keep"},
                     {"replace.txt", "new replace"},
                     {"fresh.txt", "fresh"}});
  make_tree(remote_, {{"report.pdf", "old report"},
                      {"archive.tar.gz", "old archive"},
                      {".bashrc", "old rc"},
                      {"keep.txt", "old keep"},
                      {"replace.txt", "old replace"}});
  auto entry = upload_entry();
  auto running = start(upload(entry));
  auto asked = wait_report(entry, [](const Json& r) { return r.contains("needsConflicts"); });
  ASSERT_TRUE(asked);
  EXPECT_EQ((*asked)["stage"], "awaiting-conflicts");
  EXPECT_EQ((*asked)["needsConflicts"].size(), 5u);
  const std::uint64_t request = entry->conflict_request.load();
  ASSERT_EQ(request, 1u);

  const auto remote = [&](const char* name) { return (remote_ / name).string(); };
  transfers::ConflictDecisions answer = {
      {remote("report.pdf"), {DownloadConflict::Action::kRename, ""}},
      {remote("archive.tar.gz"), {DownloadConflict::Action::kRename, ""}},
      {remote(".bashrc"), {DownloadConflict::Action::kRename, ""}},
      {remote("keep.txt"), {DownloadConflict::Action::kSkip, ""}},
      {remote("replace.txt"), {DownloadConflict::Action::kOverwrite, ""}}};
  // A number one above the open request is rejected as expired too. Both here and in the download
  // test, only the current number is accepted.
  auto stale = run_sync(runtime(), transfers::transfer_resolve_conflicts_in(*engine_, id_of(entry),
                                                                            request + 1, answer));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), "conflict request has expired");
  auto stored = run_sync(
      runtime(), transfers::transfer_resolve_conflicts_in(*engine_, id_of(entry), request, answer));
  ASSERT_TRUE(stored) << stored.error();
  auto result = finish(running);
  ASSERT_TRUE(result) << format_app_error(result.error());

  // Renames insert " (1)" before the last extension: "archive.tar.gz" becomes "archive.tar
  // (1).gz". A name that starts with a dot, like ".bashrc", gets the suffix at its end.
  EXPECT_EQ(read_tree(remote_), (Tree{{"report.pdf", "old report"},
                                      {"report (1).pdf", "new report"},
                                      {"archive.tar.gz", "old archive"},
                                      {"archive.tar (1).gz", "new archive"},
                                      {".bashrc", "old rc"},
                                      {".bashrc (1)", "new rc"},
                                      {"keep.txt", "old keep"},
                                      {"replace.txt", "new replace"},
                                      {"fresh.txt", "fresh"}}));
  EXPECT_EQ(details(entry),
            (std::vector<transfers::PathResult>{{(local_ / "keep.txt").string(), remote("keep.txt"),
                                                 "skipped", "conflict decision"}}));
  // The upload's spec keeps the renames as asked: free names are the worker's business.
  EXPECT_EQ(entry->spec().get()->conflicts, answer);
}

TEST_F(DirectoryUploadTest, RenamesAvoidNamesTakenOnTheServerAndByEachOther) {
  make_tree(local_, {{"a.txt", "one"}, {"a (1).txt", "two"}});
  make_tree(remote_, {{"a.txt", "old"}, {"a (1).txt", "old 1"}, {"a (2).txt", "old 2"}});
  auto entry = upload_entry();
  auto running = start(upload(entry));
  ASSERT_TRUE(wait_report(entry, [](const Json& r) { return r.contains("needsConflicts"); }));
  // Neither rename names a path, so the worker chooses both. "a.txt" skips the taken "(1)" and
  // "(2)" and becomes "a (3).txt". "a (1).txt" gets its own suffix, "a (1) (1).txt". Landed names
  // never collide.
  transfers::ConflictDecisions answer = {
      {(remote_ / "a.txt").string(), {DownloadConflict::Action::kRename, ""}},
      {(remote_ / "a (1).txt").string(), {DownloadConflict::Action::kRename, ""}}};
  // Answers are given without a request number, which is accepted here.
  ASSERT_TRUE(run_sync(runtime(), transfers::apply_conflict_decisions(*engine_, id_of(entry),
                                                                      std::nullopt, answer)));
  auto result = finish(running);
  ASSERT_TRUE(result) << format_app_error(result.error());
  const Tree landed = read_tree(remote_);
  EXPECT_EQ(landed.at("a (3).txt"), "one");
  EXPECT_EQ(landed.at("a (1) (1).txt"), "two");
  EXPECT_EQ(landed.size(), 5u);
}

TEST_F(DirectoryUploadTest, RestartCountsCommittedFilesAndAsksNothingAgain) {
  Tree tree;
  for (int i = 0; i < 10; ++i) tree["f" + std::to_string(i)] = pattern_bytes(3000 + i, i + 1);
  make_tree(local_, tree);
  auto entry = upload_entry();
  ASSERT_TRUE(upload_now(entry));

  // As if the first run had ended after three commits: the other seven are not committed
  // and their remote copies are wrong. One committed copy is wrong too, and must stay so.
  std::uint64_t committed_bytes = 0;
  int committed = 0;
  // Changes the baselines in place. The first three in map order stay committed, and every other
  // one is marked uncommitted at offset 0 with a wrong remote copy.
  entry->upload.with([&](transfers::UploadBaselines& baselines) {
    for (auto& [local, baseline] : baselines) {
      if (committed < 3) {
        ++committed;
        committed_bytes += baseline.source.size;
        continue;
      }
      baseline.committed = false;
      baseline.offset = 0;
      write_file(baseline.target, "wrong");
    }
  });
  // begin() is the first entry in map order, which is one of the three left committed.
  const std::string first_committed = entry->upload.get().begin()->second.target;
  write_file(first_committed, "committed and not uploaded again");
  // Clearing the events makes reports() below hold only this second run.
  events_.clear();

  auto result = upload_now(entry);
  ASSERT_TRUE(result) << format_app_error(result.error());
  for (const Json& report : reports(entry)) EXPECT_FALSE(report.contains("needsConflicts"));
  auto first_done = wait_report(entry, [](const Json& r) {
    return stage_is(r, "transferring") && r["folder"]["currentFile"] != "";
  });
  ASSERT_TRUE(first_done);
  // The 3 committed files count as completed from the start. The expected 4 includes one more file
  // finished in this run.
  EXPECT_EQ((*first_done)["folder"]["completedFiles"], 4);
  EXPECT_GE((*first_done)["transferred"].get<std::uint64_t>(), committed_bytes);
  Tree expected = tree;
  expected[std::filesystem::path(first_committed).filename().string()] =
      "committed and not uploaded again";
  EXPECT_EQ(read_tree(remote_), expected);
}

TEST_F(DirectoryUploadTest, PauseReachesEveryChildAndTheResumeFinishes) {
  Tree tree;
  for (int i = 0; i < 6; ++i) tree["big" + std::to_string(i)] = pattern_bytes(600'000, i + 7);
  make_tree(local_, tree);
  // The first run uses these limits. The resume below resets the third field to 0.
  ASSERT_TRUE(engine_->scheduler.apply_limits({8, 4, 1'000'000, 0}));
  auto entry = upload_entry();
  auto running = start(upload(entry));
  // The pause is set only after some bytes have moved, so children are mid-copy when it reaches
  // them.
  ASSERT_TRUE(wait_report(entry, [&](const Json&) { return entry->transferred().load() > 0; }));
  entry->paused().store(true);
  auto paused = finish(running);
  ASSERT_FALSE(paused);
  EXPECT_TRUE(error_is(paused.error(), "paused")) << format_app_error(paused.error());
  EXPECT_TRUE(reports(entry).back().value("paused", false));
  const auto stopped = details(entry);
  ASSERT_FALSE(stopped.empty());
  // Each child stopped by the pause is recorded as skipped with the same fallback message, not as
  // failed.
  for (const auto& result : stopped) {
    EXPECT_EQ(result.outcome, "skipped");
    EXPECT_EQ(result.message, "error.fallback: paused");
  }
  // The baselines keep nonzero offsets after the pause, and the resumed run starts from them.
  std::uint64_t kept_offsets = 0;
  for (const auto& [local, baseline] : entry->upload.get()) kept_offsets += baseline.offset;
  EXPECT_GT(kept_offsets, 0u);

  entry->paused().store(false);
  // Details are cleared before the resume, so the paused run's records do not carry over.
  entry->details.set({});
  ASSERT_TRUE(engine_->scheduler.apply_limits({8, 4, 0, 0}));
  auto resumed = upload_now(entry);
  ASSERT_TRUE(resumed) << format_app_error(resumed.error());
  EXPECT_EQ(read_tree(remote_), tree);
}

TEST_F(DirectoryUploadTest, UnreadableFolderFailsAloneAndOthersLand) {
  make_tree(local_, {{"ok/a.txt", "a"}, {"closed/b.txt", "b"}, {"c.txt", "c"}});
  // Parents and readable parts get 0755 or 0644 so the unprivileged user can read them. "closed"
  // gets mode 0 and cannot be listed.
  for (auto path : {dir_.path(), local_, local_ / "ok"}) ::chmod(path.c_str(), 0755);
  for (auto path : {local_ / "ok" / "a.txt", local_ / "c.txt"}) ::chmod(path.c_str(), 0644);
  ::chmod((local_ / "closed").c_str(), 0);
  std::filesystem::create_directories(remote_);
  auto entry = upload_entry({true, false, false});
  transfers::JobResult result;
  {
    // Only this block runs under the nobody uid. "closed" gets its permissions back after the
    // block.
    EffectiveUser nobody(kNobodyUid);
    result = upload_now(entry);
  }
  ::chmod((local_ / "closed").c_str(), 0755);
  ASSERT_FALSE(result);
  const std::string closed = (local_ / "closed").string();
  // The job error names the closed folder with the OS error text. Details hold the same failure
  // for that one path.
  EXPECT_EQ(detail_of(result.error()), closed + ": Permission denied (os error 13)");
  EXPECT_EQ(details(entry),
            (std::vector<transfers::PathResult>{
                {closed, std::nullopt, "failed", "Permission denied (os error 13)"}}));
  // Files outside the closed folder still land, and b.txt inside it does not.
  EXPECT_EQ(read_tree(remote_), (Tree{{"ok/a.txt", "a"}, {"c.txt", "c"}}));
}

}  // namespace
}  // namespace ombrel::test
