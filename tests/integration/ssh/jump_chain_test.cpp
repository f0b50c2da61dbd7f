// The connect chain against three private sshd instances on 127.0.0.1: two jump hosts and
// the suite's sshd as the target. Chains connect hop by hop, carry bulk data both ways,
// report their hops in order, clean up after failures, and invalid chains fail before any
// connection is made.

#include <fcntl.h>

#include "connections/connect_chain.hpp"
#include "ssh/actor/owned_channel.hpp"
#include "ssh/remote_exec.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"

namespace ombrel::test {
namespace {

// A port that listens but never speaks, counting the connections made to it.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    // getsockname needs the buffer size in length on entry and writes the real size back.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // Accepted sockets stay open until here, so a client that reached the listener sees a live but
  // silent peer rather than a close.
  ~SilentListener() {
    for (int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  // The kernel-chosen port read in the constructor; tests build host profiles that point at it.
  std::uint16_t port() const { return port_; }
  // Connections made so far (they are kept open, unanswered).
  std::size_t connections() {
    // Drains every pending connection from the backlog; the loop ends when accept returns -1 on
    // the non-blocking socket. The count is cumulative across calls, so a second call adds only
    // connections made since the first.
    for (int fd; (fd = ::accept(fd_, nullptr, nullptr)) >= 0;) accepted_.push_back(fd);
    return accepted_.size();
  }

 private:
  // Listening socket, closed in the destructor after all accepted ones.
  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Accepted client sockets, held open so their peers get no answer and no close.
  std::vector<int> accepted_;
};

// Adds two jump-host sshd peers, shared by every test in the suite, to the base fixture's target
// sshd (peer_).
class JumpChainTest : public SshTest {
 protected:
  // The jump sshds are created only when the base suite produced peer_. When it did not, SetUp
  // returns on IsSkipped before touching the null jump pointers.
  static void SetUpTestSuite() {
    SshTest::SetUpTestSuite();
    if (peer_ == nullptr) return;
    jump1_ = new SshdPeer();
    jump2_ = new SshdPeer();
  }
  // Deleting a null pointer does nothing, so this also works when SetUpTestSuite created no jump
  // hosts.
  static void TearDownTestSuite() {
    delete jump1_;
    delete jump2_;
    jump1_ = jump2_ = nullptr;
    SshTest::TearDownTestSuite();
  }
  // Each test needs all three servers up, and all three host keys trusted, so that host-key checks
  // pass on every hop.
  void SetUp() override {
    SshTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(jump1_->running()) << jump1_->log();
    ASSERT_TRUE(jump2_->running()) << jump2_->log();
    // Trusts each server's host key before any test connects through it.
    for (const SshdPeer* server : {peer_, jump1_, jump2_}) trust_peer(*server);
  }

  // Builds one host profile as JSON. Every profile logs in as peer_'s user, and jumps lists the
  // ids of other profiles in the hosts array, in the order the chain visits them.
  static Json profile(const std::string& id, std::uint16_t port, const std::string& key,
                      std::vector<std::string> jumps = {}) {
    return Json{{"id", id},
                {"host", "127.0.0.1"},
                {"port", port},
                {"username", peer_->user()},
                {"auth", {{"type", "key"}, {"keyPath", key}}},
                {"jumpChain", std::move(jumps)}};
  }
  // Takes the port and the user key from a running sshd, so the profile can log in to it.
  static Json profile(const std::string& id, const SshdPeer& server,
                      std::vector<std::string> jumps = {}) {
    return profile(id, server.port(), server.user_key().string(), std::move(jumps));
  }

  // Runs connect_chain synchronously. The hosts array is nested under config "hosts"/"hosts",
  // beside the proxy settings. The target must parse as a HostProfile. Each successful session id
  // is recorded in opened_, and the fixed request_key "chain-test" is the key that progress()
  // filters on.
  Result<std::string> connect_chain(const Json& target, const Json& hosts,
                                    connections::ChainLimits limits = short_limits(),
                                    Json settings = Json::object()) {
    connections::ChainRequest request;
    request.target = connections::HostProfile::from_json(target).value();
    request.config = std::make_shared<const Json>(
        Json{{"hosts", {{"hosts", hosts}}}, {"settings", std::move(settings)}});
    request.request_key = "chain-test";
    request.limits = limits;
    // connect_chain resolves the jump ids against the hosts in request.config.
    auto id = run_sync(runtime(), connections::connect_chain(app(), std::move(request)));
    if (id) opened_.push_back(*id);
    return id;
  }

  // Tight limits keep failing cases fast: 5 s to open each hop's channel and 2 s to wait for a
  // host key, plus the quick session timings.
  static connections::ChainLimits short_limits() {
    connections::ChainLimits limits;
    limits.timings = quick_timings();
    limits.hop_channel_open = std::chrono::seconds(5);
    limits.host_key_wait = std::chrono::seconds(2);
    return limits;
  }

  // The progress events of key "chain-test" as "<hop>/<total> <port> <stage>".
  std::vector<std::string> progress() {
    std::vector<std::string> seen;
    for (const auto& [name, payload] : harness_->events().events()) {
      if (name != "ssh-progress://chain-test") continue;
      seen.push_back(std::to_string(payload.at("hop").get<int>()) + "/" +
                     std::to_string(payload.at("total").get<int>()) + " " +
                     std::to_string(payload.at("port").get<int>()) + " " +
                     payload.at("stage").get<std::string>());
    }
    return seen;
  }

  std::size_t status_events(const std::string& status) {
    std::size_t count = 0;
    for (const auto& [name, payload] : harness_->events().events()) {
      if (name.starts_with("ssh://") && payload == status) ++count;
    }
    return count;
  }

  static inline SshdPeer* jump1_ = nullptr;
  static inline SshdPeer* jump2_ = nullptr;
};

// Counts occurrences of needle in text. Each search resumes one character past the last match, so
// overlapping matches each count.
std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++count;
  return count;
}

// Builds the same "<hop>/<total> <port> <stage>" string that progress() produces, so expected
// lists can be compared whole.
std::string hop(int k, int total, const SshdPeer& server, const char* stage) {
  return std::to_string(k) + "/" + std::to_string(total) + " " + std::to_string(server.port()) +
         " " + stage;
}

// With two jump hosts the chain has three hops: j1, then j2, then the target.
TEST_F(JumpChainTest, TwoJumpHostsCarryTheTargetAndReportTheirHopsInOrder) {
  const Json hosts = Json::array({profile("j1", *jump1_), profile("j2", *jump2_)});
  auto id = connect_chain(profile("target", peer(), {"j1", "j2"}), hosts);
  ASSERT_TRUE(id) << id.error();

  // The expected list has no "authenticating" stage for hop 1; only hops 2 and 3 report one.
  EXPECT_EQ(progress(),
            (std::vector<std::string>{
                hop(1, 3, *jump1_, "connecting"), hop(1, 3, *jump1_, "established"),
                hop(2, 3, *jump2_, "connecting"), hop(2, 3, *jump2_, "authenticating"),
                hop(2, 3, *jump2_, "established"), hop(3, 3, peer(), "connecting"),
                hop(3, 3, peer(), "authenticating"), hop(3, 3, peer(), "established")}));
  auto found = session(*id);
  ASSERT_TRUE(found);
  // hops holds the two jump hosts only; the target is the session itself.
  EXPECT_EQ(found->hops.size(), 2u);
  // One online event for the whole chain, not one per hop.
  EXPECT_EQ(status_events("online"), 1u);
  // Each server saw its own login.
  for (const SshdPeer* server : {jump1_, jump2_, peer_})
    EXPECT_NE(server->log().find("Accepted publickey"), std::string::npos) << server->log();

  // Bulk data both ways through both tunnels: 6 MB down, 3 MB up.
  auto down = run_sync(
      runtime(), ssh::exec_on_session(*id, "head -c 6000000 /dev/zero | tr '\\0' x", std::nullopt));
  ASSERT_TRUE(down) << format_app_error(down.error());
  // 6,000,000 zero bytes turned into 'x' by tr must arrive whole through both tunnels.
  EXPECT_EQ(down->stdout_text, std::string(6'000'000, 'x'));
  // Uploads 3 × 1,000,000 bytes to wc -c on a fresh channel of the chained session, then collects
  // its stdout until the channel closes.
  auto upload = [&]() -> asio::awaitable<Result<std::string>> {
    auto opened = co_await ssh::open_session_channel(found);
    if (!opened) co_return unexpected(format_app_error(opened.error()));
    ssh::SshChannel& channel = opened->channel();
    if (auto exec = co_await channel.request_exec("wc -c"); !exec)
      co_return unexpected(exec.error());
    for (int i = 0; i < 3; ++i) {
      if (auto sent = co_await channel.write(std::string(1'000'000, 'u')); !sent)
        co_return unexpected(sent.error());
    }
    // Without EOF, wc would keep waiting for input and never print or exit.
    if (auto eof = co_await channel.send_eof(); !eof) co_return unexpected(eof.error());
    std::string out;
    for (;;) {
      ssh::Received received = co_await channel.receive();
      // Any status other than an item means the channel ended or failed, so reading stops.
      if (received.status != ssh::Received::Status::kItem) break;
      if (received.item.kind == ssh::ChannelMessage::Kind::kData) out += received.item.data;
      if (received.item.kind == ssh::ChannelMessage::Kind::kClose) break;
    }
    co_return out;
  };
  auto counted = run_sync(runtime(), upload());
  ASSERT_TRUE(counted) << counted.error();
  // wc -c prints the byte count followed by a newline.
  EXPECT_EQ(counted.value(), "3000000\n");

  // Closing sends every server its disconnect, the target's through the hops that carry it.
  const std::string bye = "disconnected by client";
  // The target sshd is shared with the rest of the suite, so its log may already hold disconnect
  // lines; the test compares against this baseline instead of zero.
  const std::size_t target_byes = count_of(peer().log(), bye);
  EXPECT_TRUE(run_sync(runtime(), ssh::mark_session_closed(found)));
  // Closing the chain yields exactly one offline event.
  EXPECT_EQ(status_events("offline"), 1u);
  EXPECT_TRUE(eventually([&] { return count_of(peer().log(), bye) > target_byes; }))
      << peer().log();
  // The jump hosts' logs are checked for any disconnect, walking the chain from the target's side
  // outward.
  for (const SshdPeer* server : {jump2_, jump1_})
    EXPECT_TRUE(eventually([&] { return count_of(server->log(), bye) > 0; })) << server->log();
}

// Every host profile points at the tripwire, so any connection attempt, to a jump host or to the
// target, would be counted.
TEST_F(JumpChainTest, InvalidChainsFailBeforeAnyConnection) {
  SilentListener tripwire;
  const std::string key = peer().user_key().string();
  auto at_tripwire = [&](const std::string& id, std::vector<std::string> jumps = {}) {
    return profile(id, tripwire.port(), key, std::move(jumps));
  };
  // Five plain hosts plus "nested", which has a jump chain of its own through "a".
  const Json hosts =
      Json::array({at_tripwire("a"), at_tripwire("b"), at_tripwire("c"), at_tripwire("d"),
                   at_tripwire("e"), at_tripwire("nested", {"a"})});
  struct Case {
    const char* name;
    std::vector<std::string> jumps;
    const char* detail;
  };
  // Each case names the detail expected after "ssh.invalid_jump_chain:". Listing the target in its
  // own chain counts as a duplicate, and "nowhere" is absent from hosts.
  const Case cases[] = {
      {"five jump hosts", {"a", "b", "c", "d", "e"}, "too_long"},
      {"the target itself", {"a", "target"}, "duplicate_in_chain"},
      {"a host twice", {"a", "b", "a"}, "duplicate_in_chain"},
      {"an unknown host", {"a", "nowhere"}, "missing_host"},
      {"a jump host with its own jump hosts", {"nested"}, "nested_chain"},
  };
  // SCOPED_TRACE labels any failure with the case name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = connect_chain(at_tripwire("target", c.jumps), hosts);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), std::string("ssh.invalid_jump_chain:") + c.detail);
  }
  // No connection reached the tripwire and no progress event was sent, so each chain was rejected
  // before the first hop started.
  EXPECT_EQ(tripwire.connections(), 0u);
  EXPECT_TRUE(progress().empty());
}

// For each failure, the error must start with the expected text, and every listed server must log
// a "connection cancelled" line it did not have before.
TEST_F(JumpChainTest, AFailedHopCancelsTheHopsBeforeIt) {
  SilentListener silent;
  struct Case {
    const char* name;
    Json target;
    std::string text;
    std::vector<const SshdPeer*> cancelled;
    // Cases that leave these fields out run with the default whole-chain limit and no proxy
    // settings.
    std::chrono::milliseconds whole_chain = connections::kWholeChainLimit;
    Json settings = Json::object();
  };
  const Json hosts = Json::array({profile("j1", *jump1_), profile("j2", *jump2_)});
  // Errors raised at the target carry this hop prefix.
  const std::string at_target = "jump hop 3/3 (127.0.0.1): ";
  const std::string wrong_key = peer().other_key().string();
  // A free loopback port nobody listens on, so j2's direct-tcpip open to it fails.
  const std::uint16_t closed_port = free_loopback_port();
  // Cancellations are listed from the hop nearest the target back to the first jump host.
  const Case cases[] = {
      {"the target refuses the key",
       profile("target", peer().port(), wrong_key, {"j1", "j2"}),
       at_target + "key authentication failed (" + wrong_key + ")",
       {jump2_, jump1_}},
      {"nothing listens behind the second jump host",
       profile("target", closed_port, wrong_key, {"j1", "j2"}),
       at_target + "channel_open_direct_tcpip failed: ",
       {jump2_, jump1_}},
      {"the target never answers, past the whole chain's limit",
       profile("target", silent.port(), wrong_key, {"j1"}),
       "ssh connect 127.0.0.1:" + std::to_string(silent.port()) +
           " timed out: the chain of 2 hops took longer than 1 s",
       {jump1_},
       std::chrono::seconds(1)},
      // The target's proxy carries the connection to the first jump host, not to the target.
      {"the first hop's proxy never answers",
       profile("target", peer(), {"j1", "j2"}),
       "ssh connect 127.0.0.1:" + std::to_string(jump1_->port()) + " via SOCKS5 127.0.0.1:" +
           std::to_string(silent.port()) + " failed: socks5 greeting read timed out",
       {},
       connections::kWholeChainLimit,
       Json{{"globalProxyMode", "profile"},
            {"globalProxyProfileId", "silent"},
            {"proxyProfiles", Json::array({{{"id", "silent"},
                                            {"kind", "socks5"},
                                            {"host", "127.0.0.1"},
                                            {"port", silent.port()}}})}}},
  };
  // All cases share the jump sshds, so "connection cancelled" counts are compared with a per-case
  // baseline.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::size_t> cancelled_before;
    for (const SshdPeer* server : c.cancelled) {
      cancelled_before.push_back(count_of(server->log(), "connection cancelled"));
    }
    connections::ChainLimits limits = short_limits();
    // Only the third case shortens the whole-chain limit, to 1 s. With one jump host the chain has
    // 2 hops, and the silent target never answers.
    limits.whole_chain = c.whole_chain;
    // A 1 s proxy limit makes the silent SOCKS5 proxy's greeting time out quickly in the last
    // case.
    limits.proxy = {std::chrono::seconds(1), std::chrono::seconds(1)};
    auto id = connect_chain(c.target, hosts, limits, c.settings);
    ASSERT_FALSE(id);
    EXPECT_TRUE(id.error().starts_with(c.text)) << id.error();
    for (std::size_t i = 0; i < c.cancelled.size(); ++i) {
      EXPECT_TRUE(eventually([&] {
        return count_of(c.cancelled[i]->log(), "connection cancelled") > cancelled_before[i];
      })) << c.cancelled[i]->log();
    }
  }
  // No case brought a chain online.
  EXPECT_EQ(status_events("online"), 0u);
}

}  // namespace
}  // namespace ombrel::test
