// Direct connect and authentication against a real sshd: key and password logins, and the
// exact texts of the ways they fail.

#include <sys/stat.h>

#include "ssh/remote_exec.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"
#include "tests/support/password_user.hpp"

namespace ombrel::test {
namespace {

class AuthTest : public SshTest {};

// Trusts the server, then freezes its session processes: the connection stays open but
// nothing answers any more, as with a server that stalls after the handshake.
class FreezingVerifier final : public ssh::HostKeyVerifier {
 public:
  // Keeps only a reference, so the SshdPeer must outlive every verify call.
  explicit FreezingVerifier(SshdPeer& server) : server_(server) {}
  Result<void> verify(const ssh::ServerHostKey&, const ssh::HostKeyWait&) override {
    // SIGSTOP pauses the server's session processes without ending them. The TCP connection stays
    // up while authentication waits.
    server_.kill_sessions(SIGSTOP);
    return {};
  }

 private:
  SshdPeer& server_;
};

TEST_F(AuthTest, KeyLoginRegistersAnOnlineSession) {
  auto id = connect(ssh::KeyFileAuth{peer().user_key().string(), std::nullopt});
  ASSERT_TRUE(id) << id.error();
  // 36 characters is the length of a hyphenated UUID in text form.
  EXPECT_EQ(id->size(), 36u);
  EXPECT_TRUE(ssh::is_ssh_session_open(*id));
  const auto events = harness_->events().events();
  ASSERT_FALSE(events.empty());
  // The last event of a successful connect is the session's status topic reporting "online".
  EXPECT_EQ(events.back().first, "ssh://" + *id + "/status");
  EXPECT_EQ(events.back().second, "online");
}

TEST_F(AuthTest, PasswordLogin) {
  PasswordUser user;  // removed again at the end of the test
  if (!user.ready())
    GTEST_SKIP() << "a password login needs a throw-away account, which only root can create";
  // The throw-away account's name replaces the default user, and its password is the only
  // credential.
  auto id = connect(ssh::PasswordAuth{user.password()}, nullptr, nullptr, user.name());
  ASSERT_TRUE(id) << id.error();
  auto whoami = run_sync(runtime(), ssh::exec_on_session(*id, "id -un", std::nullopt));
  ASSERT_TRUE(whoami);
  EXPECT_EQ(whoami->stdout_text, user.name() + "\n");
  // Log the account out before it is removed.
  run_sync(runtime(), ssh::mark_session_closed(session(*id)));
}

// The key-file cases fail while reading the key, before any connection, so they carry no "jump
// hop" label. The two refusals by the server carry it.
TEST_F(AuthTest, FailuresHaveTheirTexts) {
  const std::string missing = (peer().dir() / "no-such-key").string();
  // sshd_config is text that is not a key, so parsing it fails. Only the prefix is compared,
  // because the parser's own message follows it.
  const std::string garbage = (peer().dir() / "sshd_config").string();
  // A FIFO nobody writes to would hold a blocking open for ever.
  const std::string fifo = (peer().dir() / "key-fifo").string();
  // mkfifo fails if the path already exists, and the assertion stops the test in that case.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    ssh::AuthMethod auth;
    std::string text;
  };
  // The FIFO and /dev/zero are rejected as not regular files before anything is read. Neither can
  // block the test or feed it endless bytes.
  const Case cases[] = {
      {"wrong password", ssh::PasswordAuth{"certainly-not-the-password"},
       "jump hop 1/1: password authentication failed"},
      {"key not authorized", ssh::KeyFileAuth{peer().other_key().string(), std::nullopt},
       "jump hop 1/1: key authentication failed (" + peer().other_key().string() + ")"},
      {"missing key file", ssh::KeyFileAuth{missing, std::nullopt},
       "failed to read key (" + missing + "): No such file or directory"},
      {"key path is a FIFO", ssh::KeyFileAuth{fifo, std::nullopt},
       "failed to read key (" + fifo + "): not a regular file"},
      {"key path is a device", ssh::KeyFileAuth{"/dev/zero", std::nullopt},
       "failed to read key (/dev/zero): not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = connect(c.auth);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), c.text);
  }
  auto not_a_key = connect(ssh::KeyFileAuth{garbage, std::nullopt});
  ASSERT_FALSE(not_a_key);
  EXPECT_TRUE(not_a_key.error().starts_with("failed to read key (" + garbage + "): "))
      << not_a_key.error();
  // Failed connects register nothing.
  for (const auto& [name, payload] : harness_->events().events())
    EXPECT_NE(payload, "online") << name;
}

TEST_F(AuthTest, EncryptedKeyNeedsItsPassphrase) {
  const std::string key = (peer().dir() / "locked_ed25519").string();
  // -N gives the new key the passphrase "s3cret". Its public half is then authorised, so only the
  // passphrase stands between the key and a login.
  ASSERT_EQ(run_program({"ssh-keygen", "-q", "-t", "ed25519", "-N", "s3cret", "-f", key}), 0);
  {
    // The stream closes at the end of this block, flushing the appended line before the first
    // connect.
    std::ofstream authorized(peer().dir() / "authorized_keys", std::ios::app);
    authorized << read_text(key + ".pub");
  }
  // Without a passphrase or with a wrong one, the key cannot be decrypted. Both fail while reading
  // the key, before any authentication.
  auto without = connect(ssh::KeyFileAuth{key, std::nullopt});
  ASSERT_FALSE(without);
  EXPECT_TRUE(without.error().starts_with("failed to read key (" + key + "): ")) << without.error();
  auto wrong = connect(ssh::KeyFileAuth{key, std::string("nope")});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("failed to read key (" + key + "): ")) << wrong.error();
  auto right = connect(ssh::KeyFileAuth{key, std::string("s3cret")});
  EXPECT_TRUE(right) << right.error();
}

TEST_F(AuthTest, StalledServerTimesAuthenticationOut) {
  // Uses its own server, since the verifier freezes its sessions and they are killed afterwards.
  SshdPeer own;
  ASSERT_TRUE(own.running());
  ssh::SessionTimings timings = quick_timings();
  // 500 ms of authentication limit; the elapsed time is checked against connect_limit at the end.
  timings.auth_limit = std::chrono::milliseconds(500);
  const std::string key = own.user_key().string();
  const auto started = std::chrono::steady_clock::now();
  auto id = connect(ssh::KeyFileAuth{key, std::nullopt}, std::make_shared<FreezingVerifier>(own),
                    &own, {}, timings);
  // Sent whether or not the connect failed, so the stopped processes do not outlive the test.
  own.kill_sessions(SIGKILL);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "jump hop 1/1: key authentication timed out (" + key + ")");
  // The authentication limit ended it, not the connect limit behind it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, timings.connect_limit);
}

TEST_F(AuthTest, UnreachableHostsHaveTheirTexts) {
  // A free port with nothing listening, so the connect is refused at once.
  const std::uint16_t closed_port = free_loopback_port();
  trust_peer(peer());
  ssh::DirectConnectRequest request{
      {"127.0.0.1", closed_port, "root"}, ssh::PasswordAuth{"x"}, verifier(), quick_timings(), {}};
  auto refused = run_sync(runtime(), ssh::connect_direct(app(), std::move(request)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "ssh connect 127.0.0.1:" + std::to_string(closed_port) + " failed: Connection refused");

  // A listener that never speaks SSH: the handshake runs into the connect limit.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 in the zeroed address, so bind picks a free loopback port, which getsockname
  // reads back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t silent_port = ntohs(address.sin_port);
  ssh::SessionTimings timings = quick_timings();
  // The silent listener accepts the TCP connection but never sends a banner. Only this 500 ms
  // limit ends the wait.
  timings.connect_limit = std::chrono::milliseconds(500);
  ssh::DirectConnectRequest stalled{
      {"127.0.0.1", silent_port, "root"}, ssh::PasswordAuth{"x"}, verifier(), timings, {}};
  auto timed_out = run_sync(runtime(), ssh::connect_direct(app(), std::move(stalled)));
  ::close(silent);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(),
            "ssh connect 127.0.0.1:" + std::to_string(silent_port) + " timed out");
}

}  // namespace
}  // namespace ombrel::test
