// Remote exec over a real sshd: exit codes, both streams, time limits, signals, the output
// cap, cancellation and the ssh_exec command.

#include <atomic>

#include "ssh/remote_exec.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"

namespace ombrel::test {
namespace {

using ssh::ExecOptions;
using ssh::ExecOutput;

class ExecTest : public SshTest {
 protected:
  // Runs exec_collect_output on the registered session and blocks until it yields the collected
  // output or an AppError.
  Expected<ExecOutput, AppError> exec(const std::string& id, std::string command,
                                      ExecOptions options = {}) {
    return run_sync(runtime(),
                    ssh::exec_collect_output(session(id), std::move(command), std::move(options)));
  }
};

TEST_F(ExecTest, CollectsStreamsAndExitCodes) {
  const std::string id = connect_with_key();
  ASSERT_FALSE(id.empty());

  auto silent = exec(id, "true");
  ASSERT_TRUE(silent) << format_app_error(silent.error());
  EXPECT_EQ(silent->stdout_text, "");
  EXPECT_EQ(silent->stderr_text, "");
  EXPECT_EQ(silent->exit_code, 0);

  auto both = exec(
      id, "printf 'out\\n'; printf 'err' >&2; printf '\\342\\202'; printf '\\254\\377'; exit 3");
  ASSERT_TRUE(both) << format_app_error(both.error());
  // The euro sign arrives in two writes and decodes whole; the stray byte becomes U+FFFD.
  EXPECT_EQ(both->stdout_text, "out\n\xE2\x82\xAC\xEF\xBF\xBD");
  EXPECT_EQ(both->stderr_text, "err");
  EXPECT_EQ(both->exit_code, 3);

  // 3,000,000 bytes of 'x' must arrive complete, byte for byte, without a cap cutting them short.
  auto large = exec(id, "head -c 3000000 /dev/zero | tr '\\0' x");
  ASSERT_TRUE(large) << format_app_error(large.error());
  EXPECT_EQ(large->stdout_text.size(), 3'000'000u);
  EXPECT_EQ(large->stdout_text.find_first_not_of('x'), std::string::npos);
}

TEST_F(ExecTest, FailuresHaveTheirTexts) {
  const std::string id = connect_with_key();
  ASSERT_FALSE(id.empty());
  struct Case {
    const char* command;
    ExecOptions options;
    const char* detail;
  };
  // The options are, in order, a timeout in seconds, a stop token and an output byte cap. A
  // timeout of 0 is reported as 1s. "kill -KILL $$" kills the remote shell, so the channel ends
  // without an exit status.
  const Case cases[] = {
      {"sleep 5", {0, {}}, "command timed out after 1s"},
      {"kill -KILL $$", {}, "ssh channel closed before remote exit status (transport likely died)"},
      {"head -c 5000 /dev/zero",
       {std::nullopt, {}, 1000},
       "command output exceeded 1000 bytes on stdout"},
      {"head -c 5000 /dev/zero >&2",
       {std::nullopt, {}, 1000},
       "command output exceeded 1000 bytes on stderr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const auto started = std::chrono::steady_clock::now();
    auto result = exec(id, c.command, c.options);
    ASSERT_FALSE(result);
    // All four failures use the fallback code; only the detail tells them apart.
    EXPECT_EQ(result.error(), (AppError{ErrorCode::kErrorFallback, c.detail}));
    // Each failure, including the time limit, must end within 4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  }
  // The session survives all of them.
  EXPECT_TRUE(ssh::is_ssh_session_open(id));
  EXPECT_TRUE(exec(id, "true"));
}

TEST_F(ExecTest, AStopEndsARunningCommand) {
  const std::string id = connect_with_key();
  ASSERT_FALSE(id.empty());
  std::stop_source cancel;
  // A second thread requests the stop after 300 ms while the test thread blocks in exec.
  std::thread setter([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto result = exec(id, "sleep 30", {std::nullopt, cancel.get_token()});
  setter.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().detail, "cancelled");
  // The stop ends the 30 s sleep in under 2 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
}

TEST_F(ExecTest, SshExecCommand) {
  const std::string id = connect_with_key();
  ASSERT_FALSE(id.empty());

  // A non-zero exit code is still an ok reply. The body carries stdout, stderr and exitCode.
  auto ok = harness_->call("ssh_exec", Json{{"sessionId", id}, {"command", "echo hi; exit 3"}});
  ASSERT_TRUE(ok.reply);
  EXPECT_TRUE(ok.reply->ok) << ok.reply->body;
  EXPECT_EQ(ok.reply->body, R"({"stdout":"hi\n","stderr":"","exitCode":3})");

  auto timed_out = harness_->call(
      "ssh_exec", Json{{"sessionId", id}, {"command", "sleep 3"}, {"timeoutSecs", 1}});
  ASSERT_TRUE(timed_out.reply);
  // Failures come back as a code and detail body. timeoutSecs 1 ends the 3 s sleep.
  EXPECT_EQ(timed_out.reply->body,
            R"({"code":"error.fallback","detail":"command timed out after 1s"})");

  auto missing = harness_->call("ssh_exec", Json{{"sessionId", "nope"}, {"command", "true"}});
  ASSERT_TRUE(missing.reply);
  // An unknown session id is reported in the detail text.
  EXPECT_EQ(missing.reply->body,
            R"({"code":"error.fallback","detail":"ssh session not found: nope"})");
}

}  // namespace
}  // namespace ombrel::test
