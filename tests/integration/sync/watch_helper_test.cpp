// The remote watcher's client against a private sshd on 127.0.0.1 whose python3 runs the
// helper: the start sequence and its refusals, polls that see changes made meanwhile, a
// name the helper cannot write as UTF-8, a host without python3, and the channel permit the
// helper holds until it is dropped.

#include "sync/remote_watch/watch_helper.hpp"

#include <filesystem>
#include <fstream>
#include <map>

#include "sftp/sftp_session.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sync::Reply;
using sync::WatchFailure;

constexpr auto kLimit = 30s;  // only tells an answer from a hang on a loaded machine

class WatchHelperClientTest : public SshTest {
 protected:
  void SetUp() override {
    SshTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    root_ = fs::canonical(dir_.path()) / "watched";
    fs::create_directories(root_ / "sub");
  }

  void TearDown() override {
    clients_.clear();
    sessions_.clear();  // before the runtime their clients' timers belong to
    SshTest::TearDown();
  }

  // One SFTP session per SSH session, as a rule run has.
  std::shared_ptr<sftp::SftpClient> open_sftp(const std::string& id) {
    if (auto found = clients_.find(id); found != clients_.end()) return found->second;
    auto opened = run_sync(runtime(), sftp::open_sftp_session(id));
    EXPECT_TRUE(opened) << (opened ? "" : format_app_error(opened.error()));
    if (!opened) return nullptr;
    sessions_.push_back(std::make_unique<sftp::SftpSession>(std::move(*opened)));
    return clients_[id] = sessions_.back()->shared_client();
  }

  Expected<sync::WatchHelperPtr, sync::WatchStartFailure> start(const std::string& id,
                                                                const std::string& root) {
    return run_sync(runtime(), sync::start_watch_helper(open_sftp(id), id, root,
                                                        std::chrono::steady_clock::now(), kLimit));
  }

  Expected<Reply, WatchFailure> poll(sync::WatchHelper& helper) {
    return run_sync(runtime(),
                    sync::exchange_watch_helper(helper, std::string(sync::kWatchPollLine),
                                                std::chrono::steady_clock::now() + kLimit));
  }

  std::string failure_word(const Expected<sync::WatchHelperPtr, sync::WatchStartFailure>& started) {
    return started ? "started" : std::string(sync::watch_failure_word(started.error().failure));
  }

  TempDir dir_;
  fs::path root_;
  std::vector<std::unique_ptr<sftp::SftpSession>> sessions_;
  std::map<std::string, std::shared_ptr<sftp::SftpClient>> clients_;
};

std::set<std::string> changed(const Expected<Reply, WatchFailure>& reply) {
  EXPECT_TRUE(reply) << (reply ? "" : sync::watch_failure_word(reply.error()));
  if (!reply) return {};
  const auto* changes = std::get_if<Reply::Changes>(&reply->value);
  EXPECT_NE(changes, nullptr);
  return changes ? changes->paths : std::set<std::string>{};
}

TEST_F(WatchHelperClientTest, PollsReportChangesUntilTheHelperIsDropped) {
  const std::string id = connect_with_key();
  // Repeated and trailing slashes do not make another root.
  auto started = start(id, "/" + root_.string() + "/");
  ASSERT_TRUE(started) << failure_word(started);
  sync::WatchHelper& helper = **started;
  // The SFTP session's channel and the helper's.
  EXPECT_EQ(session(id)->channel_permits->in_use(), 2u);

  EXPECT_EQ(changed(poll(helper)), std::set<std::string>{});
  std::ofstream(root_ / "sub" / "a.txt") << "a";
  fs::create_directory(root_ / "fresh");
  EXPECT_EQ(changed(poll(helper)), (std::set<std::string>{"fresh", "sub/a.txt"}));

  std::ofstream(root_ / "bad\xff.txt") << "x";
  auto refused = poll(helper);
  ASSERT_FALSE(refused);
  EXPECT_EQ(sync::watch_failure_word(refused.error()), "invalid_reply");

  started->reset();
  EXPECT_TRUE(eventually([&] { return session(id)->channel_permits->in_use() == 1; }, kLimit));
}

TEST_F(WatchHelperClientTest, StartRefusals) {
  const std::string id = connect_with_key();
  fs::create_directory_symlink(root_, root_.parent_path() / "link");
  const std::pair<fs::path, std::string_view> roots[] = {
      {root_.parent_path() / "link", "sftp_root_alias"},
      {root_ / "missing" / "below", "sftp_canonicalize_failed"},
      // The server canonicalises a missing last component; the helper cannot open it.
      {root_ / "missing", "helper_unavailable filesystem_error"},
      {"relative", "sftp_root_alias"},
  };
  for (const auto& [root, expected] : roots) {
    auto started = start(id, root.string());
    std::string word = failure_word(started);
    if (!started && started.error().helper_reason)
      word += " " + std::string(sync::helper_reason_word(*started.error().helper_reason));
    EXPECT_EQ(word, expected) << root;
  }
  EXPECT_EQ(failure_word(run_sync(runtime(), sync::start_watch_helper(
                                                 open_sftp(id), "no-such-session", root_.string(),
                                                 std::chrono::steady_clock::now(), kLimit))),
            "session_missing");

  // Two free channel permits are not enough: the helper would take one of the last two.
  auto sftp = open_sftp(id);
  auto& permits = *session(id)->channel_permits;
  // The refused helpers' channels give their permits back once their close went out.
  ASSERT_TRUE(eventually([&] { return permits.in_use() == 1; }, kLimit));
  std::vector<ssh::Permit> held;
  while (permits.limit() - permits.in_use() > 2) held.push_back(*permits.try_acquire());
  const auto start_on_sftp = [&] {
    return run_sync(runtime(), sync::start_watch_helper(sftp, id, root_.string(),
                                                        std::chrono::steady_clock::now(), kLimit));
  };
  EXPECT_EQ(failure_word(start_on_sftp()), "no_channel_capacity");
  EXPECT_EQ(permits.limit() - permits.in_use(), 2u);
  held.pop_back();
  auto started = start_on_sftp();
  EXPECT_TRUE(started) << failure_word(started);
  EXPECT_EQ(permits.limit() - permits.in_use(), 2u);
}

TEST_F(WatchHelperClientTest, HostWithoutPython) {
  SshdOptions options;
  options.session_environment = "PATH=" + (dir_.path() / "empty-bin").string();
  SshdPeer server(options);
  ASSERT_TRUE(server.running()) << server.log();
  auto id = connect(ssh::KeyFileAuth{server.user_key().string(), std::nullopt}, nullptr, &server);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(failure_word(start(*id, root_.string())), "helper_command_missing");
  EXPECT_TRUE(eventually([&] { return session(*id)->channel_permits->in_use() <= 1; }, kLimit));
}

// A helper that ends its output and lives on has closed the exchange: no wait to the limit.
TEST_F(WatchHelperClientTest, AHelperThatEndsItsOutputHasClosedTheChannel) {
  const fs::path bin = dir_.path() / "silent-bin";
  fs::create_directories(bin);
  std::ofstream(bin / "python3") << "#!/bin/sh\nexec >&- 2>&-\nexec sleep 60\n";
  fs::permissions(bin / "python3", fs::perms::owner_all);
  SshdOptions options;
  options.session_environment = "PATH=" + bin.string() + ":/usr/bin:/bin";
  SshdPeer server(options);
  ASSERT_TRUE(server.running()) << server.log();
  auto id = connect(ssh::KeyFileAuth{server.user_key().string(), std::nullopt}, nullptr, &server);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(failure_word(start(*id, root_.string())), "channel_closed");
}

}  // namespace
}  // namespace ombrel::test
