// Remote watch passes made directly on a rule's state against a private sshd on 127.0.0.1
// whose python3 runs the helper: the first listing with its start, quiet polls, incremental
// passes over real changes and the rule's own writes, changes the exclusions drop, a removed
// root, a failed or cancelled poll, watching switched off and a host without python3. What
// each pass decided is read back from the diagnostics log.

#include "sync/remote_watch/remote_watch.hpp"

#include <filesystem>
#include <fstream>
#include <optional>

#include <signal.h>

#include "sync/diagnostics/sync_diagnostics.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"
#include "tests/support/password_user.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sync::RemoteScan;
using sync::RemoteWatchState;
// Key order is the log writer's business; these tests compare contents.
using J = nlohmann::json;

// One log for the process: its path can be set only once.
const fs::path& diagnostics_log() {
  // Function-local statics: the folder is made on the first call and kept until the process ends,
  // so every later call returns the same path that SetUpTestSuite hands to the log.
  static TempDir dir;
  static const fs::path path = dir.path() / "logs" / "sftp-sync.jsonl";
  return path;
}

// One parsed log line of this test's operation: its event name and its details object exactly as
// written.
struct Line {
  std::string event;
  J details;
};

// The helper process watching `root`: the one that holds the root folder open.
std::optional<pid_t> helper_watching(const fs::path& root) {
  // Built with an error code, a folder that cannot be opened, such as another user's fd folder or
  // that of a process that just ended, gives no entries instead of throwing.
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    // Only all-digit names are processes; entries such as self are skipped, so stoi below only
    // ever sees digits.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", error)) {
      std::error_code unreadable;
      // fd links read back as absolute paths, so `root` must be canonical, as SetUp makes root_; a
      // descriptor closed meanwhile reads as an empty path and never matches.
      if (fs::read_symlink(fd.path(), unreadable) == root) return std::stoi(name);
    }
  }
  return std::nullopt;
}

// Stops a process until the end of the scope, so that it answers nothing meanwhile.
class StoppedProcess {
 public:
  // SIGSTOP cannot be caught, so the helper freezes at once; the destructor resumes it even when
  // an assertion leaves the scope early, and the deleted copies keep it to one resume.
  explicit StoppedProcess(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~StoppedProcess() { ::kill(pid_, SIGCONT); }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;

 private:
  pid_t pid_;
};

// The stream is a temporary, so the file is flushed and closed at the end of the statement, before
// any pass can look at it.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

class RemoteWatchTest : public SshTest {
 protected:
  // Every test of the suite writes to the one log file; tests tell their lines apart by operation.
  static void SetUpTestSuite() {
    SshTest::SetUpTestSuite();
    sync::set_sync_diagnostics_path(diagnostics_log());
  }

  void SetUp() override {
    SshTest::SetUp();
    // Without a running sshd the base class skips, and nothing below may run.
    if (IsSkipped() || HasFatalFailure()) return;
    // Canonical so that the root passed to the helper equals the link targets helper_watching
    // compares against.
    root_ = fs::canonical(dir_.path()) / "remote";
    // Four files in three folders (dir, x, x/y): the seven entries of initial_paths_.
    write_file(root_ / "a.txt", "a");
    write_file(root_ / "dir" / "b.txt", "b");
    write_file(root_ / "x" / "keep.txt", "k");
    write_file(root_ / "x" / "y" / "z.txt", "z");
    // Each test has operations of its own, so lines of earlier tests in the process are
    // never read.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // new_lines keeps only lines whose operation is this string, e.g.
    // "sync-rule:WatchingOffListsWithoutAHelper".
    operation_ = std::string("sync-rule:") + info->name();
    // Delays long enough that no retry or periodic reconciliation comes due on its own; tests that
    // need one lower the value.
    timing_.retry_delay = 1h;
    timing_.reconcile_after = 24h;
  }

  void TearDown() override {
    state_ = RemoteWatchState{};  // the helper's channel before its session
    SshTest::TearDown();
  }

  // Runs one watch_remote_root pass on the fixture's shared state_ and waits for it; the state
  // carries the helper, inventory and retry time from pass to pass.
  Expected<RemoteScan, AppError> pass(const std::string& session, bool watch_enabled = true,
                                      std::vector<std::string> excludes = {},
                                      ssh::CancelFlag cancel = {}) {
    sync::RemoteWatchPass request{root_.string(),    session,    std::move(excludes),
                                  std::move(cancel), operation_, watch_enabled,
                                  progress_app_};
    auto result = run_sync(runtime(), sync::watch_remote_root(state_, std::move(request), timing_));
    // A listing kept in the state is read from there, as the run reads it.
    if (result && std::holds_alternative<sync::RemoteRefreshed>(*result)) {
      // The second field of the returned ScanResult is filled only from the state's skipped
      // records, in the map's order.
      sync::ScanResult kept{state_.inventory, {}};
      for (const auto& [path, record] : state_.skipped) kept.skipped.push_back(record);
      *result = std::move(kept);
    }
    return result;
  }

  // Every line of this test's operation written since the previous call.
  std::vector<Line> new_lines() {
    std::vector<Line> lines;
    std::ifstream in(diagnostics_log());
    std::string text;
    // The whole file is reread on each call; indices below lines_read_ were handed out before, and
    // lines of other operations still advance the count so they are passed over next time.
    for (std::size_t index = 0; std::getline(in, text); ++index) {
      if (index < lines_read_) continue;
      lines_read_ = index + 1;
      // Each line must be one whole JSON object; parse throws otherwise.
      J record = J::parse(text);
      // A line without an operation reads as null here and is skipped.
      if (record["operation"] != operation_) continue;
      lines.push_back(Line{record["event"].get<std::string>(), record["details"]});
    }
    return lines;
  }

  // Consumes the same lines as new_lines, so a later new_lines call sees none of these.
  std::vector<std::string> new_events() {
    std::vector<std::string> events;
    for (const Line& line : new_lines()) events.push_back(line.event);
    return events;
  }

  // Keys only, in sorted order, so comparisons ignore sizes and kinds.
  static std::set<std::string> paths_of(const sync::Inventory& inventory) {
    std::set<std::string> paths;
    for (const auto& [path, identity] : inventory) paths.insert(path);
    return paths;
  }

  // Folders are entries too: three folders plus four files make seven.
  const std::set<std::string> initial_paths_{"a.txt",      "dir", "dir/b.txt", "x",
                                             "x/keep.txt", "x/y", "x/y/z.txt"};

  TempDir dir_;
  fs::path root_;
  std::string operation_;
  sync::RemoteWatchTiming timing_;
  RemoteWatchState state_;
  std::size_t lines_read_ = 0;
  AppHandle* progress_app_ = nullptr;  // null: passes report no progress
};

// Fails the test on an error or on RemoteUnchanged and returns nullopt, so callers can ASSERT_TRUE
// on the result.
std::optional<sync::ScanResult> scanned(Expected<RemoteScan, AppError> result) {
  EXPECT_TRUE(result) << (result ? "" : format_app_error(result.error()));
  if (!result) return std::nullopt;
  auto* scan = std::get_if<sync::ScanResult>(&*result);
  EXPECT_NE(scan, nullptr) << "unchanged";
  if (scan == nullptr) return std::nullopt;
  return std::move(*scan);
}

// An error fails the test; a ScanResult just returns false and leaves the message to the caller's
// expectation.
bool unchanged(const Expected<RemoteScan, AppError>& result) {
  EXPECT_TRUE(result) << (result ? "" : format_app_error(result.error()));
  return result && std::holds_alternative<sync::RemoteUnchanged>(*result);
}

// The details of a full scan's first line.
J full_scan(std::string_view reason, bool watch_enabled = true) {
  // The three keys are compared as a whole object, so a match also proves the line carries no
  // other detail.
  return J{{"mode", "full"}, {"reason", reason}, {"watchEnabled", watch_enabled}};
}

TEST_F(RemoteWatchTest, FirstListingStartsTheHelperAndLaterPassesListOnlyChanges) {
  const std::string id = connect_with_key();
  auto first = scanned(pass(id));
  ASSERT_TRUE(first);
  EXPECT_EQ(paths_of(first->inventory), initial_paths_);
  auto lines = new_lines();
  // The helper is started between the scan's start and finish lines.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].event, "remote_scan");
  EXPECT_EQ(lines[0].details, full_scan("initial_inventory"));
  EXPECT_EQ(lines[1].event, "watch_started");
  EXPECT_EQ(lines[1].details, J::object());
  EXPECT_EQ(lines[2].event, "remote_scan_finished");
  EXPECT_EQ(lines[2].details["entries"], initial_paths_.size());
  EXPECT_EQ(lines[2].details["errorCode"], nullptr);
  ASSERT_TRUE(state_.helper);
  EXPECT_EQ(paths_of(state_.inventory), initial_paths_);

  // Quiet polls return RemoteUnchanged and write no line at all.
  for (int quiet = 0; quiet < 3; ++quiet) EXPECT_TRUE(unchanged(pass(id))) << quiet;
  EXPECT_EQ(new_events(), std::vector<std::string>{});

  // The middle folder of a three-level path becomes a file; its sibling must survive.
  write_file(root_ / "dir" / "c.txt", "c");
  // x/y with z.txt under it becomes the 10-byte file "now a file"; x/keep.txt must stay and
  // x/y/z.txt must go.
  fs::remove_all(root_ / "x" / "y");
  write_file(root_ / "x" / "y", "now a file");
  // Set only now, so only this incremental pass sends progress events.
  progress_app_ = &app();
  auto changed = scanned(pass(id));
  ASSERT_TRUE(changed);
  const std::set<std::string> expected{"a.txt", "dir",        "dir/b.txt", "dir/c.txt",
                                       "x",     "x/keep.txt", "x/y"};
  EXPECT_EQ(paths_of(changed->inventory), expected);
  EXPECT_EQ(paths_of(state_.inventory), expected);
  EXPECT_EQ(state_.inventory.at("x/y").kind, "file");
  EXPECT_EQ(state_.inventory.at("x/y").size, 10u);
  lines = new_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].event, "remote_scan");
  EXPECT_EQ(lines[0].details["mode"], "incremental");
  EXPECT_EQ(lines[0].details["reason"], "changed_paths");
  EXPECT_EQ(lines[0].details["syncWrites"], 0);
  EXPECT_EQ(lines[0].details["excluded"], 0);
  // Every path came from the helper, none from the rule's writes; at least dir/c.txt and x/y, the
  // exact count is not pinned.
  EXPECT_EQ(lines[0].details["paths"], lines[0].details["notified"]);
  EXPECT_GE(lines[0].details["paths"].get<int>(), 2);
  EXPECT_EQ(lines[1].event, "remote_scan_finished");
  EXPECT_EQ(lines[1].details["mode"], "incremental");
  EXPECT_EQ(lines[1].details["errorCode"], nullptr);
  EXPECT_TRUE(state_.helper);

  // The first changed path is always reported, at its index 0.
  std::vector<Json> progress;
  // Progress events are collected from the harness in the order they were sent.
  for (const auto& [name, payload] : harness_->events().events())
    if (name == "sync://progress") progress.push_back(payload);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress[0], (Json{{"phase", "scan"},
                               {"opId", operation_},
                               {"side", "remote"},
                               {"scanned", 0},
                               {"path", "dir/c.txt"}}));
}

TEST_F(RemoteWatchTest, OwnWritesJoinTheNextPassUntilTheirBudgetDropsTheHelper) {
  const std::string id = connect_with_key();
  ASSERT_TRUE(scanned(pass(id)));
  ASSERT_TRUE(state_.helper);
  // Drops the first pass's lines so the next read starts after them.
  new_lines();

  // A path the helper cannot have seen yet: written "by the rule" before the pass.
  sync::record_sync_writes(state_, {"a.txt", "gone.txt"});
  auto written = scanned(pass(id));
  ASSERT_TRUE(written);
  EXPECT_EQ(paths_of(written->inventory), initial_paths_);
  auto lines = new_lines();
  ASSERT_EQ(lines.size(), 2u);
  // paths counts the two recorded writes; gone.txt is absent, so the inventory stays the initial
  // seven.
  EXPECT_EQ(lines[0].details, (J{{"mode", "incremental"},
                                 {"reason", "changed_paths"},
                                 {"paths", 2},
                                 {"notified", 0},
                                 {"syncWrites", 2},
                                 {"excluded", 0}}));
  // A pass uses up the recorded writes.
  EXPECT_TRUE(state_.sync_writes.empty());

  std::vector<std::string> many;
  // kMaxSyncWrites + 1 names: one over the budget.
  for (std::size_t i = 0; i <= sync::kMaxSyncWrites; ++i) many.push_back("w" + std::to_string(i));
  sync::record_sync_writes(state_, many);
  // Going over the budget drops the helper and clears the list at once, before any pass.
  EXPECT_FALSE(state_.helper);
  EXPECT_TRUE(state_.sync_writes.empty());
  ASSERT_TRUE(scanned(pass(id)));
  lines = new_lines();
  ASSERT_EQ(lines.size(), 3u);
  // The next pass lists everything, with the budget as its reason, and starts a new helper.
  EXPECT_EQ(lines[0].details, full_scan("sync_write_budget"));
  EXPECT_EQ(lines[1].event, "watch_started");
  EXPECT_TRUE(state_.helper);
}

TEST_F(RemoteWatchTest, ChangesTheExclusionsDropLeaveTheInventoryAlone) {
  const std::string id = connect_with_key();
  // Created before the first listing, so the excluded folder is already known and only its
  // contents change later.
  fs::create_directories(root_ / "cache");
  const std::vector<std::string> excludes{"cache/", "*.tmp"};
  auto first = scanned(pass(id, true, excludes));
  ASSERT_TRUE(first);
  new_lines();

  write_file(root_ / "cache" / "blob.bin", "1");
  write_file(root_ / "note.tmp", "2");
  // Both changes fall under an exclusion, so the pass reports unchanged and only logs how many
  // paths it ignored.
  EXPECT_TRUE(unchanged(pass(id, true, excludes)));
  auto lines = new_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].event, "watch_changes_ignored");
  EXPECT_EQ(lines[0].details, (J{{"reason", "excluded_paths"}, {"paths", 2}}));
  // Ignored changes keep the helper running.
  EXPECT_TRUE(state_.helper);

  // One kept path among excluded ones: only it is counted as a path.
  write_file(root_ / "cache" / "more.bin", "3");
  write_file(root_ / "kept.txt", "4");
  auto mixed = scanned(pass(id, true, excludes));
  ASSERT_TRUE(mixed);
  EXPECT_TRUE(mixed->inventory.contains("kept.txt"));
  EXPECT_FALSE(mixed->inventory.contains("cache/more.bin"));
  lines = new_lines();
  ASSERT_FALSE(lines.empty());
  // Of the two notified paths, kept.txt is counted in paths and cache/more.bin in excluded.
  EXPECT_EQ(lines[0].details["paths"], 1);
  EXPECT_EQ(lines[0].details["excluded"], 1);
}

TEST_F(RemoteWatchTest, RemovedRootResetsTheWatchAndFailsTheListing) {
  const std::string id = connect_with_key();
  ASSERT_TRUE(scanned(pass(id)));
  new_lines();

  // Removing the whole root is what makes the helper report the root as changed.
  fs::remove_all(root_);
  auto result = pass(id);
  EXPECT_FALSE(result);
  auto lines = new_lines();
  // At least reset, full scan, start failure and finish; lines in between are not pinned.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0].event, "watch_reset");
  EXPECT_EQ(lines[0].details, (J{{"reason", "root_changed"}}));
  EXPECT_EQ(lines[1].details, full_scan("watch_reset"));
  // The restart is tried at once and fails on the missing root.
  EXPECT_EQ(lines[lines.size() - 2].event, "watch_start_failed");
  EXPECT_EQ(lines.back().event, "remote_scan_finished");
  // A failed listing records no entry count but an error code.
  EXPECT_EQ(lines.back().details["entries"], nullptr);
  EXPECT_NE(lines.back().details["errorCode"], nullptr);
  EXPECT_FALSE(state_.helper);
  // The failed restart sets a retry time, so the next pass will not start a helper before it.
  EXPECT_TRUE(state_.retry_after);
}

TEST_F(RemoteWatchTest, FailedPollFallsBackToListingWithoutARestart) {
  const std::string id = connect_with_key();
  ASSERT_TRUE(scanned(pass(id)));
  new_lines();

  // Found before stopping it: the one process holding the watched root open.
  const std::optional<pid_t> helper = helper_watching(root_);
  ASSERT_TRUE(helper);
  // Short poll limit so the frozen helper times out quickly.
  timing_.poll_limit = 200ms;
  // Taken before the pass, so retry_after must come at least retry_delay (1h) after it.
  const auto before = std::chrono::steady_clock::now();
  std::optional<sync::ScanResult> listed;
  {
    StoppedProcess silent(*helper);
    listed = scanned(pass(id));
  }
  ASSERT_TRUE(listed);
  EXPECT_EQ(paths_of(listed->inventory), initial_paths_);
  auto lines = new_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].event, "watch_poll_failed");
  // The timeout is the client's own, so the helper gave no reason.
  EXPECT_EQ(lines[0].details, (J{{"reason", "watch_poll_timeout"}, {"helperReason", nullptr}}));
  EXPECT_EQ(lines[1].details, full_scan("watch_poll_failed"));
  EXPECT_EQ(lines[2].event, "remote_scan_finished");
  // Only three lines and no watch_started: the failed helper is dropped and no restart is tried in
  // the same pass.
  EXPECT_FALSE(state_.helper);
  ASSERT_TRUE(state_.retry_after);
  EXPECT_GE(*state_.retry_after, before + timing_.retry_delay);

  // The retry time is an hour ahead, so this pass lists again without trying to start a helper.
  ASSERT_TRUE(scanned(pass(id)));
  lines = new_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].details, full_scan("polling_fallback"));
}

TEST_F(RemoteWatchTest, OldInventoryIsListedAgainUnderTheSameHelper) {
  const std::string id = connect_with_key();
  ASSERT_TRUE(scanned(pass(id)));
  ASSERT_TRUE(state_.helper);
  // Raw pointer kept only to check that the same helper object survives the reconciliation.
  const sync::WatchHelper* helper = state_.helper.get();
  const auto first_listing = helper->last_full_scan;
  new_lines();

  // Zero makes the last full scan old at once, forcing the next pass to list everything.
  timing_.reconcile_after = 0ms;
  ASSERT_TRUE(scanned(pass(id)));
  auto lines = new_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].details, full_scan("periodic_reconciliation"));
  EXPECT_EQ(lines[1].event, "remote_scan_finished");
  EXPECT_EQ(state_.helper.get(), helper);
  EXPECT_GT(state_.helper->last_full_scan, first_listing);
}

TEST_F(RemoteWatchTest, CancelledPollDropsTheHelperAndTheNextPassStartsAnother) {
  const std::string id = connect_with_key();
  ASSERT_TRUE(scanned(pass(id)));
  new_lines();

  ssh::CancelFlag cancel;
  // Stop is requested before the pass begins.
  cancel.request_stop();
  auto result = pass(id, true, {}, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::kSftpSyncCancelled);
  EXPECT_FALSE(state_.helper);
  // A cancelled pass drops the helper and writes no line.
  EXPECT_EQ(new_events(), std::vector<std::string>{});

  ASSERT_TRUE(scanned(pass(id)));
  auto lines = new_lines();
  ASSERT_EQ(lines.size(), 3u);
  // With no helper left, the next pass lists as a first listing and starts a new helper.
  EXPECT_EQ(lines[0].details, full_scan("initial_inventory"));
  EXPECT_EQ(lines[1].event, "watch_started");
}

TEST_F(RemoteWatchTest, WatchingOffListsWithoutAHelper) {
  const std::string id = connect_with_key();
  ASSERT_TRUE(scanned(pass(id)));
  ASSERT_TRUE(state_.helper);
  new_lines();

  // Switching off drops the running helper at the next pass.
  for (int off = 0; off < 2; ++off) {
    auto listed = scanned(pass(id, false));
    ASSERT_TRUE(listed);
    EXPECT_EQ(paths_of(listed->inventory), initial_paths_);
    const auto lines = new_lines();
    ASSERT_EQ(lines.size(), 2u) << off;
    EXPECT_EQ(lines[0].details,
              full_scan(off == 0 ? "transport_changed" : "watch_disabled", false));
    EXPECT_EQ(lines[1].event, "remote_scan_finished");
    EXPECT_FALSE(state_.helper);
    // The transport is dropped together with the helper.
    EXPECT_FALSE(state_.transport);
  }
  // Only the passes' own SFTP channels were ever open again.
  EXPECT_TRUE(eventually([&] { return session(id)->channel_permits->in_use() == 0; }, 30s));

  // Set by hand because this test calls the pass directly instead of the setting change.
  state_.reason = "watch_setting_changed";  // what switching on again records
  ASSERT_TRUE(scanned(pass(id)));
  const auto lines = new_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].details, full_scan("watch_setting_changed"));
  EXPECT_EQ(lines[1].event, "watch_started");
}

TEST_F(RemoteWatchTest, HostWithoutPythonIsPolledAndRetriedAfterTheDelay) {
  SshdOptions options;
  // PATH names a folder that holds nothing, so python3 cannot be found for the helper.
  options.session_environment = "PATH=" + (dir_.path() / "empty-bin").string();
  SshdPeer server(options);
  ASSERT_TRUE(server.running()) << server.log();
  // As root the login is a throw-away account whose shell is /bin/sh, which must read the
  // tree; elsewhere it is the server's own user.
  PasswordUser user;
  // Mode 0755 on the test folder so that the other account can reach and read the tree.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  auto id =
      user.ready()
          ? connect(ssh::PasswordAuth{user.password()}, nullptr, &server, user.name())
          : connect(ssh::KeyFileAuth{server.user_key().string(), std::nullopt}, nullptr, &server);
  ASSERT_TRUE(id) << id.error();
  // Long enough that the second pass surely comes before it on a loaded machine.
  timing_.retry_delay = 15s;

  ASSERT_TRUE(scanned(pass(*id)));
  auto lines = new_lines();
  // Starting fails, yet the listing itself succeeds with all seven entries.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].details, full_scan("initial_inventory"));
  EXPECT_EQ(lines[1].event, "watch_start_failed");
  EXPECT_EQ(lines[1].details, (J{{"reason", "helper_command_missing"}}));
  EXPECT_EQ(lines[2].details["entries"], initial_paths_.size());
  ASSERT_TRUE(state_.retry_after);
  const auto retry_after = *state_.retry_after;

  // Before the retry time only the listing runs: no start attempt, and retry_after is left as it
  // was.
  ASSERT_TRUE(scanned(pass(*id)));
  ASSERT_LT(std::chrono::steady_clock::now(), retry_after) << "the machine is too slow for 15 s";
  EXPECT_EQ(new_events(), (std::vector<std::string>{"remote_scan", "remote_scan_finished"}));
  EXPECT_EQ(state_.retry_after, retry_after);

  // Waits up to 60s until the retry time has passed.
  EXPECT_TRUE(eventually([&] { return std::chrono::steady_clock::now() >= retry_after; }, 60s));
  ASSERT_TRUE(scanned(pass(*id)));
  lines = new_lines();
  ASSERT_EQ(lines.size(), 3u);
  // After the delay the pass tries to start again, fails the same way and sets a later retry time.
  EXPECT_EQ(lines[0].details, full_scan("polling_fallback"));
  EXPECT_EQ(lines[1].details, (J{{"reason", "helper_command_missing"}}));
  EXPECT_GT(*state_.retry_after, retry_after);
}

}  // namespace
}  // namespace ombrel::test
