// Opening SFTP sessions on registered SSH sessions of a real sshd: the failure of each step
// with its code, and permits that come back on every path.

#include "sftp/sftp_session.hpp"

#include "sftp/sftp_requests.hpp"
#include "ssh/actor/owned_channel.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"

namespace ombrel::test {
namespace {

using namespace std::chrono_literals;

// Builds the options of a private sshd. With max_sessions 1, a second channel on one connection is
// refused, which RefusedChannelAndServerWithoutTheSubsystem relies on. With sftp false, the server
// has no sftp subsystem.
SshdOptions server(int max_sessions, bool sftp = true) {
  SshdOptions options;
  options.max_sessions = max_sessions;
  options.sftp = sftp;
  return options;
}

sftp::ClientSettings session_settings() {
  sftp::ClientSettings settings;
  // Every open below uses this 2 s reply timeout. The no-subsystem case checks that its failure
  // comes back in under 8 s.
  settings.reply_timeout = 2s;
  return settings;
}

class SftpSessionTest : public SshTest {
 protected:
  // Runs the opening coroutine to completion on the test runtime. The call blocks until the
  // session is open or the failing step has reported its AppError.
  Expected<sftp::SftpSession, AppError> open(const std::string& id) {
    return run_sync(runtime(), sftp::open_sftp_session(id, session_settings()));
  }
  // Logs in to a private server rather than the suite's peer, using that server's user key with no
  // passphrase. On failure it records a test failure and returns an empty string as the id.
  std::string connect_to(SshdPeer& server) {
    auto id = connect(ssh::KeyFileAuth{server.user_key().string(), std::nullopt}, nullptr, &server);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id ? *id : std::string();
  }
};

TEST_F(SftpSessionTest, OpensUsesAndGivesThePermitBack) {
  const std::string id = connect_with_key();
  auto opened = open(id);
  ASSERT_TRUE(opened) << format_app_error(opened.error());
  EXPECT_EQ(opened->client().limits().max_read, 261120u);  // internal-sftp offers its limits
  auto home = run_sync(runtime(), sftp::remote_realpath(opened->client(), "."));
  EXPECT_TRUE(home) << home.error();
  // While the SFTP session is open, it holds exactly one of the SSH session's channel permits.
  EXPECT_EQ(session(id)->channel_permits->in_use(), 1u);
  // The given result is passed through, 7 in and 7 out, and the permit is given back.
  auto finished = sftp::finish_sftp_session(Expected<int, AppError>(7), *opened);
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, 7);
  // The permit comes back asynchronously, so the count is polled until it reaches 0 instead of
  // being read once.
  EXPECT_TRUE(eventually([&] { return session(id)->channel_permits->in_use() == 0; }));
}

TEST_F(SftpSessionTest, UnknownSessionId) {
  auto opened = open("no-such-session");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, ErrorCode::kSftpSshSessionNotFound);
  // The detail carries the unknown id itself.
  EXPECT_EQ(opened.error().detail, "no-such-session");
}

TEST_F(SftpSessionTest, RefusedChannelAndServerWithoutTheSubsystem) {
  SshdPeer one_session(server(1));
  const std::string id = connect_to(one_session);
  // Holds the only channel this server allows, so the SFTP open that follows needs a second
  // channel and is refused.
  auto held = run_sync(runtime(), ssh::open_session_channel(session(id)));
  ASSERT_TRUE(held) << format_app_error(held.error());
  auto refused = open(id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::kSftpOpenChannelFailed);
  // Only the beginning is compared. The detail keeps the SSH layer's code, followed by the
  // server's refusal text.
  EXPECT_TRUE(refused.error().detail->starts_with(
      "ssh.channel_capacity: Channel opening failure: channel "))
      << *refused.error().detail;
  EXPECT_EQ(session(id)->channel_permits->in_use(), 1u);  // only the held one

  // Room for 10 sessions but no sftp subsystem, so the channel opens and the subsystem start
  // fails.
  SshdPeer no_sftp(server(10, false));
  const std::string plain = connect_to(no_sftp);
  const auto before = std::chrono::steady_clock::now();
  auto unserved = open(plain);
  ASSERT_FALSE(unserved);
  EXPECT_EQ(unserved.error().code, ErrorCode::kSftpInitSubsystemFailed)
      << format_app_error(unserved.error());
  EXPECT_LT(std::chrono::steady_clock::now() - before, 8s);
  // The channel opened for the failed subsystem still gives its permit back.
  EXPECT_TRUE(eventually([&] { return session(plain)->channel_permits->in_use() == 0; }))
      << format_app_error(unserved.error());
}

// Twenty opens in turn against a server that allows two sessions. If a close left its channel
// behind, the third open would already be refused.
TEST_F(SftpSessionTest, TwentySessionsInTurnUnderTwoServerSessions) {
  SshdPeer two_sessions(server(2));
  const std::string id = connect_to(two_sessions);
  for (int i = 0; i < 20; ++i) {
    auto opened = open(id);
    ASSERT_TRUE(opened) << i << ": " << format_app_error(opened.error());
    // An lstat of "/" proves that each session serves requests before it is closed.
    auto attributes = run_sync(runtime(), sftp::remote_lstat(opened->client(), "/"));
    ASSERT_TRUE(attributes) << i << ": " << attributes.error();
    ASSERT_TRUE(opened->close());
  }
  EXPECT_TRUE(eventually([&] { return session(id)->channel_permits->in_use() == 0; }));
}

}  // namespace
}  // namespace ombrel::test
