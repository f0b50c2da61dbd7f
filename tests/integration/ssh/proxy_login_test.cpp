// Logins through real proxies on 127.0.0.1: microsocks with and without a user name and
// password, and tinyproxy's CONNECT, each carrying the first hop to the suite's sshd.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "ssh/first_hop.hpp"
#include "tests/integration/ssh/ssh_test_support.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::test {
namespace {

// A proxy program in the foreground, stopped by its pid.
class ProxyPeer {
 public:
  // Starts the program through PATH with the test's environment. The args pointers stay valid
  // because they point into argv, which outlives the spawn call. A failed spawn leaves pid_ at -1,
  // which skips both the readiness wait and the cleanup.
  ProxyPeer(std::vector<std::string> argv, std::uint16_t port) : port_(port) {
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
    // Ready once it accepts a connection.
    for (int i = 0; i < 200 && pid_ > 0; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(port);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // SIGTERM stops the proxy, and waitpid reaps it, so no zombie is left and the port is released
  // before the test ends.
  ~ProxyPeer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // The listening port passed in by the test, used to build ProxySpec entries.
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_;
};

class ProxyLoginTest : public SshTest {
 protected:
  // Logs in to the suite's sshd through the given proxy, or directly when proxy is empty. The
  // proxy gets 2 s limits. A connect failure returns its error; otherwise the result of key
  // authentication under the label "jump hop 1/1" is returned.
  Result<void> login(std::optional<ssh::ProxySpec> proxy) {
    // The host key must be trusted before the verifier sees it.
    trust_peer(peer());
    ssh::FirstHopRequest request{{"127.0.0.1", peer().port(), peer().user()},
                                 std::move(proxy),
                                 verifier(),
                                 quick_timings(),
                                 ssh::ProxyLimits{std::chrono::seconds(2), std::chrono::seconds(2)},
                                 {}};
    auto actor = run_sync(runtime(), ssh::connect_first_hop(std::move(request)));
    if (!actor) return unexpected(actor.error());
    return run_sync(runtime(), (*actor)->authenticate(
                                   ssh::KeyFileAuth{peer().user_key().string(), std::nullopt},
                                   "jump hop 1/1"));
  }
};

TEST_F(ProxyLoginTest, LogsInThroughSocks5AndHttpConnect) {
  // Skips unless both proxy programs are on PATH.
  if (find_program("microsocks").empty() || find_program("tinyproxy").empty())
    GTEST_SKIP() << "microsocks and tinyproxy are needed (scripts/setup.sh installs them)";
  TempDir dir;
  // The port is chosen first and then handed to the proxy on its command line.
  const std::uint16_t socks_port = free_loopback_port();
  ProxyPeer socks({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(socks_port)}, socks_port);
  const std::uint16_t auth_port = free_loopback_port();
  // This microsocks instance requires the user name "user" and password "pass".
  ProxyPeer socks_auth({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(auth_port), "-u",
                        "user", "-P", "pass"},
                       auth_port);
  const std::uint16_t http_port = free_loopback_port();
  const auto conf = dir.path() / "tinyproxy.conf";
  // Writes the tinyproxy config: listen and accept on loopback only, allow CONNECT only to the
  // sshd port, and keep the pid and log files in the temp directory.
  std::ofstream(conf) << "Port " << http_port << "\nListen 127.0.0.1\nAllow 127.0.0.1\nConnectPort "
                      << peer().port() << "\nPidFile \"" << (dir.path() / "tp.pid").string()
                      << "\"\nLogFile \"" << (dir.path() / "tp.log").string() << "\"\n";
  // -d keeps tinyproxy in the foreground, so the spawned pid is the proxy that the destructor
  // stops.
  ProxyPeer http({"tinyproxy", "-d", "-c", conf.string()}, http_port);

  using ssh::ProxyKind;
  // An unauthenticated SOCKS5 proxy, the same with a user name and password, and HTTP CONNECT.
  const ssh::ProxySpec proxies[] = {
      {ProxyKind::kSocks5, "127.0.0.1", socks_port, std::nullopt, std::nullopt},
      {ProxyKind::kSocks5, "127.0.0.1", auth_port, "user", "pass"},
      {ProxyKind::kHttp, "127.0.0.1", http_port, std::nullopt, std::nullopt},
  };
  for (const auto& proxy : proxies) {
    // Failures are labelled with the proxy's label.
    SCOPED_TRACE(ssh::proxy_label(proxy));
    auto done = login(proxy);
    EXPECT_TRUE(done) << done.error();
  }
  const std::string target = "127.0.0.1:" + std::to_string(peer().port());
  // The right user name with a wrong password must be rejected during the SOCKS5 handshake, before
  // the sshd is reached.
  auto refused = login(ssh::ProxySpec{ProxyKind::kSocks5, "127.0.0.1", auth_port, "user", "wrong"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ssh connect " + target + " via SOCKS5 127.0.0.1:" +
                                 std::to_string(auth_port) +
                                 " failed: socks5 username/password authentication rejected");
}

}  // namespace
}  // namespace ombrel::test
