// Applying rule-owned plans against sshd, with a stand-in for the rule store's guard: the
// order rows run in, a failed copy that blocks the deletes after it, a target edited while
// its copy runs, a cancel during a copy, and the progress of many folder rows.

#include "sync/plan_apply.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <sys/stat.h>

#include "sftp/sftp_session.hpp"
#include "sync/change_classification.hpp"
#include "sync/entry_identity.hpp"
#include "sync/root_scan.hpp"
#include "transfers/journal_load.hpp"
#include "transfers/journal_record.hpp"
#include "transfers/source_identity.hpp"
#include "transfers/transfer_runner.hpp"
// After the runner, whose JobResult it uses.
#include "tests/integration/transfers/folder_test_support.hpp"

namespace ombrel::test {
namespace {

using sync::Identity;
using sync::PathResult;
using transfers::TransferDirection;

constexpr const char* kOwner = "sync-rule:r1";

// Stands in for the rule store: one rule, enabled unless told otherwise; a download's local
// target must still be what the plan saw, and one path can be made to fail its check.
class FakeRuleGuard final : public transfers::SyncGuard {
 public:
  asio::awaitable<Expected<void, AppError>> check_sync_guard(const transfers::TransferEntry& entry,
                                                             sftp::SftpClient&) override {
    co_return check(entry);
  }
  bool sync_owner_enabled(const std::optional<std::string>& task_id) override {
    return !task_id || !task_id->starts_with("sync-rule:") || enabled.load();
  }
  void reject(std::string path) {
    std::lock_guard lock(mutex_);
    rejected_ = std::move(path);
  }

  std::atomic<bool> enabled{true};

 private:
  Expected<void, AppError> check(const transfers::TransferEntry& entry) {
    if (auto flags = transfers::check_guard_flags(entry, *this); !flags) return flags;
    auto spec = entry.spec().get();
    if (!spec || !spec->sync_guard) return {};
    const transfers::Guard& guard = *spec->sync_guard;
    if (guard.path == rejected_path()) {
      return unexpected(parse_app_error("path changed during sync; compare again: " + guard.path));
    }
    if (spec->direction == TransferDirection::kDownload) {
      auto now = sync::stat_local_entry(sync::local_full_path(guard.local_root, guard.path));
      const bool same = now && now->has_value() == guard.local.has_value() &&
                        (!guard.local || sync::identity_equal(**now, *guard.local));
      if (!same) {
        return unexpected(
            parse_app_error("path changed during sync; compare again: " + guard.path));
      }
    }
    return {};
  }
  std::string rejected_path() {
    std::lock_guard lock(mutex_);
    return rejected_;
  }
  std::mutex mutex_;
  std::string rejected_;
};

class PlanApplyTest : public FolderTransferTest {
 protected:
  void SetUp() override {
    FolderTransferTest::SetUp();
    if (IsSkipped()) return;
    engine_->sync_guard = guard_;
    probe_engine_->sync_guard = guard_;
    std::filesystem::create_directories(local_);
    std::filesystem::create_directories(remote_);
  }

  // What a rule run stores: both roots scanned as they are now, rows classified one way,
  // owned by the rule, without the re-scan of a comparison's plan.
  std::string store_rule_plan(TransferDirection direction, bool mirror = true) {
    sync::SyncPlan plan;
    plan.request.op_id = kOwner;
    plan.request.session_id = session_id_;
    plan.request.local_path = local_.string();
    plan.request.remote_path = remote_.string();
    plan.request.direction = direction;
    plan.request.mirror = mirror;
    plan.request.presentation.task_id = kOwner;
    // Copies keep their times, so that a second run finds them unchanged.
    plan.request.presentation.options = transfers::TransferOptions{true, false, false};
    sync::Inventory local = scan(nullptr, local_);
    auto session = run_sync(runtime(), sftp::open_sftp_session(session_id_));
    EXPECT_TRUE(session);
    sync::Inventory remote = scan(session->shared_client(), remote_);
    static_cast<void>(session->close());
    const bool upload = direction == TransferDirection::kUpload;
    plan.changes = sync::classify_changes(upload ? local : remote, upload ? remote : local, mirror);
    plan.local = sync::share_inventory(std::move(local));
    plan.remote = sync::share_inventory(std::move(remote));
    plan.verify_on_apply = false;
    plan.created = plans_.now();
    const std::string id = "plan-" + std::to_string(++plans_made_);
    plans_.store_sync_plan(id, std::move(plan));
    return id;
  }

  sync::Inventory scan(std::shared_ptr<sftp::SftpClient> client,
                       const std::filesystem::path& root) {
    sync::ScanRequest request{root.string(), "", std::move(client), std::nullopt, {}};
    auto scanned = run_sync(runtime(), sync::scan_with_exclusions({}, std::move(request)));
    EXPECT_TRUE(scanned) << format_app_error(scanned.error());
    return scanned ? scanned->inventory : sync::Inventory{};
  }

  // Every applicable row of the plan, selected.
  std::vector<std::string> all_rows(const std::string& plan_id) {
    std::vector<std::string> paths;
    auto plan = plans_.find_sync_plan(plan_id);
    for (const auto& change : plan->changes) {
      if (change.action != "unchanged" && change.action != "skipped") paths.push_back(change.path);
    }
    plans_.store_sync_plan(plan_id, std::move(*plan));
    return paths;
  }

  Expected<std::vector<PathResult>, AppError> apply(const std::string& plan_id,
                                                    transfers::TransferEngine* engine = nullptr) {
    sync::ApplyEnv env{engine != nullptr ? *engine : *engine_, events_,
                       runtime().io().get_executor(), plans_, operations_};
    sync::ApplyRequest request{kOwner, plan_id, all_rows(plan_id), true};
    return run_sync(runtime(), sync::apply_sync_plan_in(env, std::move(request)));
  }

  static std::vector<std::string> outcomes(const std::vector<PathResult>& results) {
    std::vector<std::string> out;
    for (const auto& r : results) {
      out.push_back(r.path + " " + r.outcome + (r.message ? ": " + *r.message : ""));
    }
    return out;
  }

  std::shared_ptr<FakeRuleGuard> guard_ = std::make_shared<FakeRuleGuard>();
  sync::SyncPlanStore plans_;
  transfers::OperationRegistry operations_;
  int plans_made_ = 0;
  std::filesystem::path local_ = dir_.path() / "local";
  std::filesystem::path remote_ = dir_.path() / "remote";
};

TEST_F(PlanApplyTest, ParentsFirstDeletesDeepestLastAndAFailedCopyBlocksThem) {
  make_tree(local_, {{"a/b/f.txt", pattern_bytes(90'000, 1)},
                     {"bad.txt", "refused by the guard"},
                     {"top.txt", "top"}});
  make_tree(remote_, {{"top.txt", "old top, longer"}, {"x/y/z.txt", "z"}, {"gone.txt", "g"}});
  guard_->reject("bad.txt");
  auto applied = apply(store_rule_plan(TransferDirection::kUpload));
  ASSERT_TRUE(applied) << format_app_error(applied.error());
  // A copy's message is its transfer's recorded error, code and detail as the engine keeps it.
  const std::string blocked = "failed: mirror deletion blocked by an earlier sync failure";
  EXPECT_EQ(outcomes(*applied),
            (std::vector<std::string>{
                "a completed",
                "bad.txt failed: error.fallback: path changed during sync; compare again: bad.txt",
                "top.txt completed", "a/b completed", "a/b/f.txt completed", "x/y/z.txt " + blocked,
                "x/y " + blocked, "gone.txt " + blocked, "x " + blocked}));
  EXPECT_EQ(applied->front().target, (remote_ / "a").string());
  EXPECT_EQ(read_file(remote_ / "a/b/f.txt"), pattern_bytes(90'000, 1));
  EXPECT_EQ(read_file(remote_ / "top.txt"), "top");
  EXPECT_FALSE(std::filesystem::exists(remote_ / "bad.txt"));
  EXPECT_EQ(read_file(remote_ / "x/y/z.txt"), "z");

  // Without the failure the same deletes run, deepest first, and leave the trees equal.
  guard_->reject("");
  auto again = apply(store_rule_plan(TransferDirection::kUpload));
  ASSERT_TRUE(again) << format_app_error(again.error());
  EXPECT_EQ(outcomes(*again),
            (std::vector<std::string>{"bad.txt completed", "x/y/z.txt completed", "x/y completed",
                                      "gone.txt completed", "x completed"}));
  EXPECT_EQ(read_tree(remote_), read_tree(local_));
  EXPECT_FALSE(std::filesystem::exists(remote_ / "x"));
}

// A download makes each folder on this machine before the files in it: both are local steps
// run on the blocking pool from inside the apply's coroutine.
TEST_F(PlanApplyTest, DownloadMakesLocalFoldersBeforeTheFilesInThem) {
  make_tree(remote_, {{"a/b/f.txt", pattern_bytes(20'000, 4)}, {"top.txt", "top"}});
  auto applied = apply(store_rule_plan(TransferDirection::kDownload, false));
  ASSERT_TRUE(applied) << format_app_error(applied.error());
  EXPECT_EQ(outcomes(*applied), (std::vector<std::string>{"a completed", "top.txt completed",
                                                          "a/b completed", "a/b/f.txt completed"}));
  EXPECT_EQ(read_tree(local_), read_tree(remote_));
}

TEST_F(PlanApplyTest, TargetEditedWhileItsCopyRunsFailsAtCommitAndKeepsTheEdit) {
  make_tree(remote_, {{"doc.txt", pattern_bytes(40'000, 2)}});
  make_tree(local_, {{"doc.txt", "the user's copy"}});
  const std::string plan_id = store_rule_plan(TransferDirection::kDownload, false);
  // The paced copy's first sleep is where the user saves the file.
  probe_clock_->on_sleep([&, edited = false]() mutable {
    if (std::exchange(edited, true)) return;
    write_file(local_ / "doc.txt", "edited while the copy ran");
  });
  auto applied = apply(plan_id, probe_engine_.get());
  probe_clock_->on_sleep({});
  ASSERT_TRUE(applied) << format_app_error(applied.error());
  EXPECT_EQ(
      outcomes(*applied),
      (std::vector<std::string>{
          "doc.txt failed: error.fallback: path changed during sync; compare again: doc.txt"}));
  EXPECT_EQ(read_file(local_ / "doc.txt"), "edited while the copy ran");
  // The transfer stays in the registry, finished with the guard's error.
  auto transfers = probe_engine_->board.registry.clone_all();
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_TRUE(transfers.front().second->done().load());
  EXPECT_EQ(transfers.front().second->presentation.get().task_id, kOwner);
}

TEST_F(PlanApplyTest, CancelDuringACopyMarksItAndEveryLaterRowCancelled) {
  make_tree(local_, {{"d/inner.txt", "in"}, {"first.txt", pattern_bytes(40'000, 3)}});
  const std::string plan_id = store_rule_plan(TransferDirection::kUpload);
  // The paced copy's first sleep is where the user cancels; it goes on sleeping only once
  // the apply has passed the cancel on to the running transfer.
  std::atomic<bool> reached{false};
  probe_clock_->on_sleep([&] {
    operations_.cancel(kOwner);
    reached = eventually(
        [&] {
          auto running = probe_engine_->board.registry.clone_all();
          return running.size() == 1 && running.front().second->cancelled().load();
        },
        std::chrono::seconds(60));
  });
  auto applied = apply(plan_id, probe_engine_.get());
  probe_clock_->on_sleep({});
  EXPECT_TRUE(reached.load());
  ASSERT_TRUE(applied) << format_app_error(applied.error());
  EXPECT_EQ(outcomes(*applied),
            (std::vector<std::string>{
                "d completed", "first.txt cancelled: error.fallback: cancelled",
                "d/inner.txt cancelled: sftp.sync_cancelled", "d failed: sftp.sync_cancelled"}));
  EXPECT_EQ(applied->back().target, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(remote_ / "first.txt"));
  EXPECT_FALSE(std::filesystem::exists(remote_ / "d/inner.txt"));
}

// A copy's row writes the journal when its transfer starts and when it ends: the worker
// finds the source it reads already recorded, so its own write before the first change has
// nothing to make durable. What stays behind is every copy, done, with that source.
TEST_F(PlanApplyTest, EachCopyWritesTheJournalOnlyAtItsStartAndItsEnd) {
  const Tree files = {{"a.txt", pattern_bytes(5'000, 4)}, {"b.txt", "b"}, {"c.txt", ""}};
  const std::filesystem::path journal = dir_.path() / "data" / "transfers.json";
  engine_->journal.set_path(journal);
  std::size_t copies = 0;
  for (const auto direction : {TransferDirection::kUpload, TransferDirection::kDownload}) {
    const std::string name(transfers::direction_word(direction));
    SCOPED_TRACE(name);
    const bool upload = direction == TransferDirection::kUpload;
    local_ = dir_.path() / name / "local";
    remote_ = dir_.path() / name / "remote";
    make_tree(upload ? local_ : remote_, files);
    std::filesystem::create_directories(upload ? remote_ : local_);
    const std::uint64_t writes_before = engine_->journal.file_writes();

    auto applied = apply(store_rule_plan(direction, false));
    ASSERT_TRUE(applied) << format_app_error(applied.error());
    EXPECT_EQ(outcomes(*applied),
              (std::vector<std::string>{"a.txt completed", "b.txt completed", "c.txt completed"}));
    copies += files.size();
    // The last transfer writes its end after it gave the apply its claim back.
    std::optional<transfers::Journal> recorded;
    EXPECT_TRUE(eventually(
        [&] {
          auto parsed = transfers::read_transfer_journal(journal);
          recorded = parsed && *parsed ? std::move(**parsed) : transfers::Journal{};
          return recorded->tasks.size() == copies &&
                 std::ranges::all_of(recorded->tasks, [](const auto& task) { return task.done; });
        },
        std::chrono::seconds(60)));
    EXPECT_LE(engine_->journal.file_writes() - writes_before, 2 * files.size());

    for (const transfers::Task& task : recorded->tasks) {
      if (task.spec.direction != direction) continue;
      const std::string source = upload ? task.spec.local_path : task.spec.remote_path;
      SCOPED_TRACE(source);
      struct stat status {};
      ASSERT_EQ(::stat(source.c_str(), &status), 0);
      const auto size = static_cast<std::uint64_t>(status.st_size);
      EXPECT_EQ(task.total, size);
      const transfers::SourceIdentity read_by_worker =
          upload ? transfers::source_identity_of(status)
                 : transfers::SourceIdentity{size, std::nullopt,
                                             static_cast<std::uint64_t>(status.st_mtime)};
      EXPECT_EQ(task.spec.source, read_by_worker);
    }
  }
}

TEST_F(PlanApplyTest, OwnerPausedRefusesTheApplyAndStopsItsRows) {
  make_tree(local_, {{"a.txt", "a"}});
  guard_->enabled = false;
  auto refused = apply(store_rule_plan(TransferDirection::kUpload));
  ASSERT_FALSE(refused);
  EXPECT_EQ(format_app_error(refused.error()), "sftp.sync_cancelled");
  EXPECT_FALSE(std::filesystem::exists(remote_ / "a.txt"));
}

TEST_F(PlanApplyTest, ThousandFolderRowsWithin100MsReportTheFirstAndTheLast) {
  for (int i = 0; i < 1000; ++i) std::filesystem::create_directories(local_ / std::to_string(i));
  // The probe engine's clock stands still while no copy paces.
  auto applied = apply(store_rule_plan(TransferDirection::kUpload), probe_engine_.get());
  ASSERT_TRUE(applied) << format_app_error(applied.error());
  EXPECT_EQ(applied->size(), 1000u);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reported;
  for (const Json& record : events_.named("sync://progress")) {
    reported.emplace_back(record["completed"].get<std::uint64_t>(),
                          record["total"].get<std::uint64_t>());
  }
  EXPECT_EQ(reported,
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1000}, {999, 1000}}));
  EXPECT_TRUE(std::filesystem::is_directory(remote_ / "999"));
}

}  // namespace
}  // namespace ombrel::test
