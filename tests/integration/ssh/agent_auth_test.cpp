// Authentication with the identities of an SSH agent: a private ssh-agent (or a scripted
// one that stalls) in front of the suite's sshd, which authorises only its user key.

#include <atomic>
#include <sstream>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "base/base64.hpp"
#include "ssh/agent/agent_filter.hpp"
#include "ssh/agent/agent_wire.hpp"
#include "ssh/remote_exec.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"
#include "tests/support/ssh_agent_peer.hpp"

namespace ombrel::test {
namespace {

// Skips when ssh-agent is missing. Otherwise it creates a passphrase-less RSA key in a temporary
// directory for each test, alongside the peer's refused key.
class AgentAuthTest : public SshTest {
 protected:
  void SetUp() override {
    SshTest::SetUp();
    // GTEST_SKIP inside SetUp only returns from SetUp, so a skip by the base class has to be
    // checked for here.
    if (IsSkipped()) return;
    if (!SshAgentPeer::available()) GTEST_SKIP() << "ssh-agent is not installed";
    // An RSA key among the refused ones, so that a refused RSA identity is passed over too.
    rsa_key_ = keys_.path() / "rsa_key";
    // -N "" gives the key no passphrase, so the agent can add it without a prompt. -C sets the
    // comment shown in listings.
    ASSERT_EQ(run_program({"ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-N", "", "-C",
                           "refused-rsa", "-f", rsa_key_.string()}),
              0);
  }

  TempDir keys_;
  std::filesystem::path rsa_key_;
};

TEST_F(AgentAuthTest, OnlyTheThirdOfThreeIdentitiesIsAuthorised) {
  SshAgentPeer agent;
  ASSERT_TRUE(agent.running());
  // Order matters: the authorised key comes last, so the login succeeds only if the client moves
  // past both refused identities, one of them RSA.
  for (const auto& key : {peer().other_key(), rsa_key_, peer().user_key()})
    ASSERT_TRUE(agent.add(key)) << key;
  AgentSocketVariable variable(agent.socket().string());
  auto id = connect(ssh::AgentAuth{});
  ASSERT_TRUE(id) << id.error();
  auto whoami = run_sync(runtime(), ssh::exec_on_session(*id, "id -un", std::nullopt));
  ASSERT_TRUE(whoami);
  // "id -un" on the new session confirms the login as the suite's user. Its output ends in a
  // newline.
  EXPECT_EQ(whoami->stdout_text, peer().user() + "\n");
}

TEST_F(AgentAuthTest, FailuresHaveTheirTexts) {
  const std::string label = "jump hop 1/1: ";
  const std::string nowhere = (keys_.path() / "no-agent.sock").string();
  struct Case {
    const char* name;
    std::vector<std::filesystem::path> keys;
    // The SSH_AUTH_SOCK to use: the agent's when not set; "" unsets it.
    std::optional<std::string> socket;
    std::string text;
  };
  // Each case starts a fresh agent holding only its keys. Every expected text carries the "jump
  // hop 1/1: " label of the single-hop connect.
  const Case cases[] = {
      {"empty agent", {}, std::nullopt, label + "ssh-agent has no identities"},
      {"no variable",
       {},
       "",
       label + "Cannot connect to SSH agent: environment variable SSH_AUTH_SOCK not found"},
      {"nothing at the socket path",
       {},
       nowhere,
       label + "Cannot connect to SSH agent: No such file or directory"},
      {"every identity refused",
       {peer().other_key(), rsa_key_},
       std::nullopt,
       label + "agent authentication failed: server rejected the agent identities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SshAgentPeer agent;
    ASSERT_TRUE(agent.running());
    for (const auto& key : c.keys) ASSERT_TRUE(agent.add(key)) << key;
    // value_or takes the agent's own socket when the case sets none, and an empty string then
    // becomes an unset optional. For example, "no variable" gives "" and therefore nullopt, while
    // "nothing at the socket path" gives a path in keys_ that was never created.
    std::optional<std::string> socket = c.socket.value_or(agent.socket().string());
    if (socket->empty()) socket.reset();
    AgentSocketVariable variable(socket);
    auto id = connect(ssh::AgentAuth{});
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), c.text);
  }
}

// An agent that lists the authorised key but never answers a signing request.
class StalledAgent {
 public:
  // Listens on a Unix stream socket at socket_path and serves clients on a background thread. The
  // thread is started last, after the listener and identity exist.
  StalledAgent(const std::filesystem::path& socket_path, ssh::AgentIdentity identity)
      : identity_(std::move(identity)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path longer than sun_path to fit and always NUL-terminates it.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set before the join, so serve leaves its loop within one 50 ms poll. Descriptors are
  // closed only after the thread can no longer use them.
  ~StalledAgent() {
    stop_ = true;
    thread_.join();
    for (int fd : clients_) ::close(fd);
    ::close(listener_);
  }
  int signing_requests() const { return signing_requests_; }

 private:
  // Each pass polls the listener and every client, with a 50 ms timeout so that stop_ is checked
  // again at least that often. Both timeouts and poll errors just loop back.
  void serve() {
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      // A new connection is accepted into clients_, which only this thread touches until the
      // destructor's join.
      if (fds[0].revents & POLLIN) clients_.push_back(::accept(listener_, nullptr, nullptr));
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        std::uint8_t buffer[4096];
        const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        // Requests are small and come one at a time: the type follows the length.
        if (got < 5) continue;
        // Byte 4 is the message type after the 4-byte length. An identity request gets the single
        // identity; anything else is counted and left unanswered, and that is what stalls the
        // client.
        if (buffer[4] == ssh::kAgentRequestIdentities) {
          auto answer = ssh::frame_agent_message(ssh::single_identity_answer(identity_));
          static_cast<void>(::write(fds[i].fd, answer.data(), answer.size()));
        } else {
          ++signing_requests_;
        }
      }
    }
  }

  ssh::AgentIdentity identity_;
  int listener_ = -1;
  std::vector<int> clients_;
  // Both counters are atomics: serve writes them while the test thread reads them.
  std::atomic<bool> stop_{false};
  // Read through signing_requests() from the test thread while serve increments it.
  std::atomic<int> signing_requests_{0};
  std::thread thread_;
};

TEST_F(AgentAuthTest, AStalledSigningEndsTheAttemptAtTheLimit) {
  std::istringstream pub(read_text(peer().user_key().string() + ".pub"));
  std::string type, encoded;
  // A .pub line holds the key type, the base64 key blob and a comment; only the first two fields
  // are read.
  pub >> type >> encoded;
  const auto blob_text = base64_decode(encoded);
  ASSERT_TRUE(blob_text);
  const ssh::Bytes blob(blob_text->begin(), blob_text->end());
  // The decoded blob becomes the agent's identity, so the agent offers exactly the key the server
  // authorises.
  auto key = ssh::read_agent_key(blob);
  ASSERT_TRUE(key) << key.error();
  const auto socket = keys_.path() / "stalled.sock";
  StalledAgent agent(socket, ssh::AgentIdentity{*key, "stalled"});
  AgentSocketVariable variable(socket.string());

  auto timings = quick_timings();
  // The agent identity limit is set to 1.5 s. The attempt has to end on this limit.
  timings.agent_identity_limit = std::chrono::milliseconds(1500);
  const auto started = std::chrono::steady_clock::now();
  auto id = connect(ssh::AgentAuth{}, nullptr, nullptr, {}, timings);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "jump hop 1/1: SSH agent authentication timed out");
  // At least one signing request reached the agent, so the time went to the unanswered signature
  // and not to listing identities.
  EXPECT_GE(agent.signing_requests(), 1);
  // Bounded by the limit, not by the session's own authentication limit.
  EXPECT_LT(took, timings.auth_limit);
}

}  // namespace
}  // namespace ombrel::test
