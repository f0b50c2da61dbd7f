/*
 * Tests the GatewayPorts probe and auto-fix against FakeRemote, which replays canned command
 * outcomes in queue order and records each script with its time limit. The pure cases check how
 * parsed sshd settings decide whether a bind host is honoured. The fixture cases run
 * probe_remote_forward and apply_remote_forward_config to completion with run_sync, then compare
 * both the JSON reply and the exact sequence of scripts sent. Each fixture test must queue one
 * answer for every script the flow will send, in that order.
 */
#include "ssh/forwards/gateway_ports.hpp"

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ssh/forwards/gateway_scripts.hpp"
#include "tests/support/run_sync.hpp"

namespace ombrel::ssh {
namespace {

namespace scripts = gateway_scripts;

// Answers each script with the next canned outcome and records what was sent.
class FakeRemote {
 public:
  // One recorded call: the script text and the limit it was sent with. Defaulted equality lets a
  // test compare the whole sequence in one expectation.
  struct Sent {
    std::string script;
    std::uint64_t limit_secs;
    friend bool operator==(const Sent&, const Sent&) = default;
  };

  // Queues a completed run and returns *this, so answers chain in the order the flow will ask for
  // them.
  FakeRemote& answer(std::string out, std::string err = {}, std::int32_t status = 0) {
    answers_.push_back(ExecOutput{std::move(out), std::move(err), status});
    return *this;
  }
  // Queues an exec failure parsed from text. Plain text with no code becomes a fallback error,
  // shown later as "error.fallback: …".
  FakeRemote& fail(std::string error) {
    answers_.push_back(unexpected(parse_app_error(error)));
    return *this;
  }
  // The lambda captures this, so the FakeRemote must outlive every coroutine made from it. The
  // script is recorded before the answer is taken, so sent includes the step a flow failed on.
  RemoteScriptExec exec() {
    return [this](std::string script,
                  std::uint64_t limit) -> asio::awaitable<Expected<ExecOutput, AppError>> {
      sent.push_back({std::move(script), limit});
      auto next = std::move(answers_.front());
      answers_.pop_front();
      co_return next;
    };
  }
  std::vector<Sent> sent;

 private:
  std::deque<Expected<ExecOutput, AppError>> answers_;
};

TEST(GatewayPortsClassification, LoopbackFollowsAllowTcpForwardingOthersGatewayPorts) {
  struct Case {
    const char* probe_output;
    const char* bind_host;
    bool supported;
    const char* message;
  };
  const char* honoured = "Server will honour the requested bind host.";
  const Case cases[] = {
      {"gatewayports no\nallowtcpforwarding yes\n", "0.0.0.0", false,
       "Server GatewayPorts=no; remote binds to 0.0.0.0 will silently fall back to 127.0.0.1."},
      {"gatewayports no\nallowtcpforwarding yes\n", "  LOCALHOST ", true, honoured},
      {"allowtcpforwarding local\n", "127.0.0.1", false,
       "Server has AllowTcpForwarding=local; remote binds to loopback will be rejected."},
      {"gatewayports no\r\n", "::", true, honoured},
      {"gatewayports no\n", "::0", false,
       "Server GatewayPorts=no; remote binds to ::0 will silently fall back to 127.0.0.1."},
      {"GatewayPorts ClientSpecified\nAllowTcpForwarding no\n", "10.0.0.5", true, honoured},
      {"", "", true, honoured},
      {"", "10.0.0.5", false,
       "Server GatewayPorts=no; remote binds to 10.0.0.5 will silently fall back to 127.0.0.1."},
      // A later line wins; a line without a value is skipped.
      {"gatewayports yes\ngatewayports\ngatewayports no\n", "10.0.0.5", false,
       "Server GatewayPorts=no; remote binds to 10.0.0.5 will silently fall back to 127.0.0.1."},
  };
  for (const Case& c : cases) {
    const BindHostVerdict verdict =
        classify_bind_host(parse_sshd_forward_settings(c.probe_output), c.bind_host);
    EXPECT_EQ(verdict.supported, c.supported) << c.probe_output << " / " << c.bind_host;
    EXPECT_EQ(verdict.message, c.message) << c.probe_output << " / " << c.bind_host;
  }
}

class GatewayPortsTest : public ::testing::Test {
 protected:
  // Two worker threads and one blocking thread, given by position.
  Runtime runtime_{RuntimeOptions{2, 1}};
  FakeRemote remote_;

  // Each helper builds a fresh exec from remote_, so queued answers and sent carry over between
  // calls within one test.
  Expected<Json, AppError> probe(std::string bind_host) {
    return test::run_sync(runtime_, probe_remote_forward(remote_.exec(), std::move(bind_host)));
  }
  Expected<Json, AppError> fix() {
    return test::run_sync(runtime_, apply_remote_forward_config(remote_.exec()));
  }
};

TEST_F(GatewayPortsTest, ProbeRepliesTheRecordWithTheBindHostAsSent) {
  // The probe sends two scripts, the settings probe with limit 15 and then the privilege probe
  // with limit 5. Sudo privilege is enough for canAutoFix.
  remote_.answer("gatewayports no\nallowtcpforwarding yes\n").answer("__priv=sudo\n");
  auto reply = probe(" LOCALHOST ");
  ASSERT_TRUE(reply);
  EXPECT_EQ(
      reply->dump(),
      R"({"sshdTSucceeded":true,"sshdTError":null,"gatewayPorts":"no",)"
      R"("allowTcpForwarding":"yes","bindHost":" LOCALHOST ","bindHostSupported":true,)"
      R"("limitationMessage":"Server will honour the requested bind host.","canAutoFix":true})");
  EXPECT_EQ(remote_.sent, (std::vector<FakeRemote::Sent>{{scripts::server_settings_probe(), 15},
                                                         {scripts::privilege_probe(), 5}}));
}

TEST_F(GatewayPortsTest, AFailedProbeKeepsTheFirst400CharactersOfItsErrorOutput) {
  // Status 255 with blank standard output fails the settings probe, and only the first 400
  // characters of its error output are kept. With no privilege canAutoFix is false.
  remote_.answer("  \n", std::string(1000, 'e') + "\n", 255).answer("__priv=none\n");
  auto reply = probe("0.0.0.0");
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["sshdTError"], std::string(400, 'e'));
  EXPECT_EQ((*reply)["sshdTSucceeded"], false);
  EXPECT_EQ((*reply)["canAutoFix"], false);
}

TEST_F(GatewayPortsTest, AnExecFailureEndsTheProbe) {
  // Only one answer is queued, so the probe has to stop at this first exec error and return it as
  // it is.
  remote_.fail("ssh transport closed");
  auto reply = probe("0.0.0.0");
  ASSERT_FALSE(reply);
  EXPECT_EQ(format_app_error(reply.error()), "error.fallback: ssh transport closed");
}

TEST_F(GatewayPortsTest, FixAsRootWritesTheDropInValidatesAndReloads) {
  using scripts::Privilege;
  // Five answers for the five steps: privilege, plan, write, validation and reload. Validation
  // passes on __rc=0, and the VIA value becomes reloadedVia in the reply.
  remote_.answer("__priv=root\n")
      .answer("PLAN=dropin\n")
      .answer("OK\n")
      .answer("__rc=0\n")
      .answer("VIA=systemctl\n");
  auto reply = fix();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->dump(), R"({"writtenTo":"/etc/ssh/sshd_config.d/ombrel-gatewayports.conf",)"
                           R"("reloadedVia":"systemctl"})");
  EXPECT_EQ(remote_.sent,
            (std::vector<FakeRemote::Sent>{{scripts::privilege_probe(), 5},
                                           {scripts::plan_probe(), 5},
                                           {scripts::drop_in_write(Privilege::kRoot), 10},
                                           {scripts::validation(Privilege::kRoot), 15},
                                           {scripts::reload(Privilege::kRoot), 15}}));
  // As root the drop-in is written with tee and no sudo prefix.
  EXPECT_TRUE(remote_.sent[2].script.starts_with("tee /etc/ssh/sshd_config.d/"));
}

TEST_F(GatewayPortsTest, FixWithSudoEditsInlineAndRollsBackWhatSshdRejects) {
  using scripts::Privilege;
  // Validation output ending in __rc=255 counts as a rejection. The full validator output goes
  // into the error, and the rollback restores sshd_config from its .ombrel.bak copy and deletes
  // the copy.
  remote_.answer("__priv=sudo\n")
      .answer("PLAN=inline\n")
      .answer("OK\n")
      .answer("line 3: Bad configuration option\n__rc=255\n")
      .answer("");
  auto reply = fix();
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().detail,
            "remote sshd rejected the new config; rolled back. validator output: line 3: Bad "
            "configuration option\n__rc=255");
  EXPECT_EQ(remote_.sent,
            (std::vector<FakeRemote::Sent>{{scripts::privilege_probe(), 5},
                                           {scripts::plan_probe(), 5},
                                           {scripts::inline_edit(Privilege::kSudo), 15},
                                           {scripts::validation(Privilege::kSudo), 15},
                                           {scripts::inline_rollback(Privilege::kSudo), 5}}));
  // With sudo every command gets sudo -n, so a password prompt fails instead of waiting.
  EXPECT_EQ(remote_.sent[3].script, "sudo -n sshd -t 2>&1; echo \"__rc=$?\"");
  EXPECT_EQ(remote_.sent[4].script,
            "sudo -n cp -f /etc/ssh/sshd_config.ombrel.bak /etc/ssh/sshd_config && sudo -n rm -f "
            "/etc/ssh/sshd_config.ombrel.bak");
}

TEST_F(GatewayPortsTest, ARejectedDropInIsRemovedAndAMissingViaLineIsNone) {
  using scripts::Privilege;
  remote_.answer("__priv=root\n")
      .answer("PLAN=dropin\n")
      .answer("OK\n")
      .answer("__rc=1\n")
      .answer("");
  // A drop-in rejected with __rc=1 is deleted rather than rolled back.
  EXPECT_FALSE(fix());
  EXPECT_EQ(remote_.sent.back().script, "rm -f /etc/ssh/sshd_config.d/ombrel-gatewayports.conf");

  // Clearing sent makes the second run's indices start from 0. The queue is already empty after
  // the first run used its five answers.
  remote_.sent.clear();
  // A plan answer without a PLAN= line falls back to editing sshd_config inline. A reload answer
  // without VIA= reports none.
  remote_.answer("__priv=root\n")
      .answer("no plan line\n")
      .answer("OK\n")
      .answer("__rc=0\n")
      .answer("\n");
  auto reply = fix();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->dump(), R"({"writtenTo":"/etc/ssh/sshd_config","reloadedVia":"none"})");
  EXPECT_EQ(remote_.sent[2].script, scripts::inline_edit(Privilege::kRoot));
}

TEST_F(GatewayPortsTest, FixStopsBeforeAnyChangeWithoutPrivilegeOrWithoutOk) {
  // With __priv=none the fix stops after the privilege probe: one script is sent and nothing on
  // the server is touched.
  remote_.answer("__priv=none\n");
  auto refused = fix();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail,
            "Remote user is not root and does not have passwordless sudo; cannot auto-fix "
            "GatewayPorts.");
  EXPECT_EQ(remote_.sent.size(), 1u);

  // A failed edit reports the file name and then its standard error trimmed of surrounding white
  // space.
  remote_.answer("__priv=root\n")
      .answer("PLAN=inline\n")
      .answer("", "  cp: permission denied \n", 1);
  auto failed = fix();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().detail, "failed to edit /etc/ssh/sshd_config: cp: permission denied");
}

}  // namespace
}  // namespace ombrel::ssh
