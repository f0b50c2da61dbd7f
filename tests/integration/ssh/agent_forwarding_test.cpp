// Agent forwarding on a real sshd: a shell on the target reaches the local ssh-agent through
// the session only when the host asks for forwarding, and a pane of such a host cannot open
// without a reachable agent.

#include <fstream>

#include "connections/connect_chain.hpp"
#include "ssh/shell/shell_channel.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"
#include "tests/support/ssh_agent_peer.hpp"

namespace ombrel::test {
namespace {

class AgentForwardingTest : public SshTest {
 protected:
  void SetUp() override {
    SshTest::SetUp();
    if (IsSkipped()) return;
    if (!SshAgentPeer::available()) GTEST_SKIP() << "ssh-agent is not installed";
    trust_peer(peer());
  }

  // A session to the suite's sshd, logged in with the key file.
  std::string connect_host(bool agent_forwarding) {
    Json profile{{"id", "target"},
                 {"host", "127.0.0.1"},
                 {"port", peer().port()},
                 {"username", peer().user()},
                 {"auth", {{"type", "key"}, {"keyPath", peer().user_key().string()}}},
                 {"agentForwarding", agent_forwarding}};
    connections::ChainRequest request;
    request.target = connections::HostProfile::from_json(profile).value();
    request.limits.timings = quick_timings();
    auto id = run_sync(runtime(), connections::connect_chain(app(), std::move(request)));
    EXPECT_TRUE(id) << id.error();
    if (!id) return {};
    opened_.push_back(*id);
    return *id;
  }

  // Runs `command` as a shell channel's command; its output once the channel has exited.
  Result<std::string> run_in_shell(const std::string& session_id, std::string command) {
    ssh::ShellChannelOptions options;
    options.command = std::move(command);
    auto channel = run_sync(runtime(), ssh::open_shell_channel(app(), session_id, options));
    if (!channel) return unexpected(channel.error());
    const std::string exit_event = "sshch://" + *channel + "/exit";
    const std::string chunk_event = "sshch://" + *channel + "/chunk";
    std::string output;
    const bool exited = eventually([&] {
      output.clear();
      bool done = false;
      for (const auto& [name, payload] : harness_->events().events()) {
        if (name == exit_event) done = true;
        if (name != chunk_event) continue;
        for (const Json& chunk : payload) output += chunk.at("data").get<std::string>();
      }
      return done;
    });
    ssh::close_ssh_channel(*channel);
    if (!exited) return unexpected("no exit; output so far: " + output);
    return output;
  }
};

TEST_F(AgentForwardingTest, AShellOnTheTargetListsTheAgentsKeysOnlyWhenForwarded) {
  SshAgentPeer agent;
  ASSERT_TRUE(agent.running());
  ASSERT_TRUE(agent.add(peer().user_key()));
  ASSERT_TRUE(agent.add(peer().other_key()));
  AgentSocketVariable variable(agent.socket().string());

  auto forwarded = run_in_shell(connect_host(true), "ssh-add -l");
  ASSERT_TRUE(forwarded) << forwarded.error();
  EXPECT_NE(forwarded->find("test-user (ED25519)"), std::string::npos) << *forwarded;
  EXPECT_NE(forwarded->find("not-authorized (ED25519)"), std::string::npos) << *forwarded;

  auto plain = run_in_shell(connect_host(false), "ssh-add -l");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->find("ED25519"), std::string::npos) << *plain;
  EXPECT_NE(plain->find("Could not open a connection to your authentication agent"),
            std::string::npos)
      << *plain;
}

// A remote program that keeps its agent connection: it asks for the identities once, then
// waits for the connection to end and notes what happened.
constexpr const char* kAgentHolder = R"(import os, socket, struct, sys
out = open(sys.argv[1], 'w', buffering=1)
s = socket.socket(socket.AF_UNIX)
s.connect(os.environ['SSH_AUTH_SOCK'])
s.sendall(struct.pack('>IB', 1, 11))
s.recv(4)
out.write('connected\n')
s.settimeout(20)
try:
    while s.recv(65536):
        pass
    out.write('ended\n')
except socket.timeout:
    out.write('still open\n')
)";

TEST_F(AgentForwardingTest, AgentConnectionsEndWhenTheLastForwardingShellEnds) {
  if (find_program("python3").empty()) GTEST_SKIP() << "python3 is needed on the remote side";
  SshAgentPeer agent;
  ASSERT_TRUE(agent.running());
  ASSERT_TRUE(agent.add(peer().user_key()));
  AgentSocketVariable variable(agent.socket().string());
  TempDir dir;
  const auto holder = dir.path() / "holder.py";
  const auto notes = dir.path() / "notes";
  std::ofstream(holder) << kAgentHolder;
  const std::string session_id = connect_host(true);

  // Two forwarding shells: the first only holds its lease; the second starts the program on
  // its own agent socket and ends once the program is connected.
  ssh::ShellChannelOptions keeper;
  keeper.command = "sleep 60";
  auto first = run_sync(runtime(), ssh::open_shell_channel(app(), session_id, keeper));
  ASSERT_TRUE(first) << first.error();
  auto started = run_in_shell(
      session_id, "setsid python3 " + holder.string() + " " + notes.string() +
                      " </dev/null >/dev/null 2>&1 & for i in $(seq 100); do grep -q connected " +
                      notes.string() + " 2>/dev/null && break; sleep 0.1; done");
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(eventually([&] { return read_text(notes) == "connected\n"; })) << read_text(notes);

  // One forwarding shell is left: the connection stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(read_text(notes), "connected\n");
  // None is left: the connection ends with it.
  ssh::close_ssh_channel(*first);
  EXPECT_TRUE(eventually([&] { return read_text(notes) == "connected\nended\n"; }))
      << read_text(notes);
}

TEST_F(AgentForwardingTest, AForwardingHostNeedsAReachableAgentForItsShells) {
  TempDir nowhere;
  AgentSocketVariable variable((nowhere.path() / "agent.sock").string());
  const std::string session_id = connect_host(true);
  ssh::ShellChannelOptions options;
  auto channel = run_sync(runtime(), ssh::open_shell_channel(app(), session_id, options));
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error(), "Cannot connect to SSH agent: No such file or directory");
}

}  // namespace
}  // namespace ombrel::test
