// The proxy clients against a scripted proxy on 127.0.0.1 that checks the exact bytes the
// client sends and answers with exact bytes, and the pure message functions for what a
// socket cannot show more plainly.

#include "ssh/proxy/proxy_client.hpp"

#include <future>
#include <thread>

#include <arpa/inet.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <gtest/gtest.h>

#include "tests/support/run_sync.hpp"
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/runtime.hpp"
#include "ssh/proxy/proxy_http_wire.hpp"
#include "ssh/proxy/proxy_socks5_wire.hpp"
#include "ssh/proxy/proxy_tunnel_fd.hpp"

namespace ombrel::ssh {
namespace {

using namespace std::chrono_literals;

// One step of the proxy's side: read exactly the bytes the client must send (recording
// what came), send bytes, or hold the connection silent until the client hangs up.
struct Step {
  // Steps run in order on the proxy's thread. kExpect reads exactly bytes.size() bytes, so an
  // expect step also sets how much the proxy reads before its next send.
  enum Kind { kExpect, kSend, kHang } kind;
  std::string bytes;
};
// Short builders, so a script reads like the exchange it plays.
Step expect(std::string bytes) { return {Step::kExpect, std::move(bytes)}; }
Step send(std::string bytes) { return {Step::kSend, std::move(bytes)}; }
Step hang() { return {Step::kHang, {}}; }

// Each value is narrowed to char, so values up to 255 give the matching byte, e.g. 0xff gives the
// byte 255.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Accepts one connection on 127.0.0.1, plays the script, then closes.
class ScriptedProxy {
 public:
  // The zeroed address asks for port 0, so the system picks a free port and getsockname reads it
  // back. Any setup failure aborts, because a case cannot run without its proxy.
  explicit ScriptedProxy(std::vector<Step> script) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    // The script moves into the thread, which then blocks in accept until the client connects.
    thread_ = std::thread([this, script = std::move(script)] { play(script); });
  }
  // The listener is shut down before the join, so a play thread still blocked in accept can
  // return.
  ~ScriptedProxy() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  // What the client sent during the expect steps; complete once the client is done.
  std::string received() {
    // Joining waits for play to finish, so received_ holds everything. The empty thread put back
    // keeps the destructor's join valid.
    thread_.join();
    thread_ = std::thread([] {});
    return received_;
  }

 private:
  void play(const std::vector<Step>& script) {
    // Only one connection is served; a failed accept ends play with nothing received.
    const int peer = ::accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    for (const Step& step : script) {
      if (step.kind == Step::kSend) {
        // A failed write ends the script early, and the client then sees the connection close.
        if (::write(peer, step.bytes.data(), step.bytes.size()) < 0) break;
      } else if (step.kind == Step::kExpect) {
        // Reads until the expected length or until the client stops sending. A short read keeps
        // what came, so received() shows the difference, and it ends the script.
        std::string got(step.bytes.size(), '\0');
        std::size_t have = 0;
        while (have < got.size()) {
          const auto n = ::read(peer, got.data() + have, got.size() - have);
          if (n <= 0) break;
          have += static_cast<std::size_t>(n);
        }
        received_ += got.substr(0, have);
        if (have < got.size()) break;
      } else {
        // Reads and discards until the client closes or the read fails, so the client's own step
        // limit decides the outcome.
        char ignored;
        while (::read(peer, &ignored, 1) > 0) {
        }
      }
    }
    ::close(peer);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string received_;
  std::thread thread_;
};

// Everything the tunnel yields until the proxy closes: the early bytes, then the socket.
asio::awaitable<std::string> drain(ProxyTunnel tunnel) {
  // Bytes the handshake read beyond the proxy's reply come first, so nothing the proxy sent in the
  // same read is lost.
  std::string out = std::move(tunnel.early_bytes);
  std::array<char, 256> chunk{};
  for (;;) {
    auto [error, n] = co_await tunnel.socket.async_read_some(
        asio::buffer(chunk), asio::experimental::as_tuple(asio::use_awaitable));
    // The chunk is appended before the error is checked, so any bytes returned with the error are
    // kept. The loop ends only on an error, normally the proxy closing.
    out.append(chunk.data(), n);
    if (error) co_return out;
  }
}

struct TunnelOutcome {
  std::string error;  // empty on success
  // Everything that came through the tunnel after it opened.
  std::string through;
};

// A 2-second connect limit and 300 ms for each handshake step keep the hanging cases short.
constexpr ProxyLimits kShort{.connect = 2s, .step = 300ms};
// The proxy sends this after its handshake. A successful case must receive exactly this through
// the tunnel, so a byte the client swallowed or repeated shows as a mismatch.
const std::string kBanner = "SSH-2.0-test\r\n";

class ProxyClientTest : public ::testing::Test {
 protected:
  // Opens the tunnel and drains it inside one coroutine that run_sync runs to completion. The
  // lambda captures nothing and takes its values as parameters, so the coroutine frame owns them.
  TunnelOutcome open(ProxySpec proxy, std::string host, std::uint16_t port) {
    auto task = [](ProxySpec via, std::string to, std::uint16_t to_port) -> asio::awaitable<TunnelOutcome> {
      auto opening = open_proxy_tunnel(std::move(via), std::move(to), to_port, kShort);
      auto tunnel = co_await std::move(opening);
      // A failed open is returned as its error text, and nothing is drained.
      if (!tunnel) co_return TunnelOutcome{tunnel.error(), {}};
      auto draining = drain(std::move(*tunnel));
      std::string through = co_await std::move(draining);
      co_return TunnelOutcome{{}, std::move(through)};
    };
    return test::run_sync(runtime_, task(std::move(proxy), std::move(host), port));
  }

  Runtime runtime_{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1}};
};

struct Socks5Case {
  const char* name;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::string target;
  // The proxy's side of the exchange. The bytes the client must send are its expect steps.
  std::vector<Step> script;
  std::string error;  // empty: the tunnel opens and carries the banner
};

TEST_F(ProxyClientTest, Socks5Exchanges) {
  const std::string no_auth = bytes({5, 1, 0});
  const std::string with_auth = bytes({5, 2, 0, 2});
  const std::string to_ipv4 = bytes({5, 1, 0, 1, 10, 0, 0, 5, 0, 22});
  const std::string ok_ipv4 = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90});
  std::string to_ipv6 = bytes({5, 1, 0, 4});
  // The sixteen address bytes follow from the target ::1 as fifteen zeros and a one. The port 22
  // follows as two bytes, high byte first.
  to_ipv6 += std::string(15, '\0') + bytes({1, 0, 22});
  const std::vector<Socks5Case> cases = {
      {"ipv4 target, bound IPv4", {}, {}, "10.0.0.5",
       {expect(no_auth), send(bytes({5, 0})), expect(to_ipv4), send(ok_ipv4), send(kBanner)}, ""},
      {"ipv6 target, bound IPv6", {}, {}, "::1",
       {expect(no_auth), send(bytes({5, 0})), expect(to_ipv6),
        send(bytes({5, 0, 0, 4}) + std::string(18, '\x01')), send(kBanner)}, ""},
      // Empty but present credentials are offered; the reply's bound name is read exactly,
      // so nothing of what follows is lost.
      {"empty credentials, domain target, bound domain", "", "", "example.host",
       {expect(with_auth), send(bytes({5, 2})), expect(bytes({1, 0, 0})), send(bytes({1, 0})),
        expect(bytes({5, 1, 0, 3, 12}) + "example.host" + bytes({0, 22})),
        send(bytes({5, 0, 0, 3, 4}) + "abcd" + bytes({0, 1})), send(kBanner)}, ""},
      {"user name without password", "user", {}, "10.0.0.5",
       {expect(no_auth), send(bytes({5, 2}))},
       "socks5 server requires username/password but none was configured"},
      {"greeting version", {}, {}, "10.0.0.5", {expect(no_auth), send(bytes({4, 0}))},
       "socks5 server returned unexpected version 4 (expected 5)"},
      {"no acceptable method", {}, {}, "10.0.0.5", {expect(no_auth), send(bytes({5, 0xff}))},
       "socks5 server did not accept any auth method"},
      {"unsupported method", {}, {}, "10.0.0.5", {expect(no_auth), send(bytes({5, 3}))},
       "socks5 server returned unsupported method 0x3"},
      {"userpass reply version", "u", "p", "10.0.0.5",
       {expect(with_auth), send(bytes({5, 2})), expect(bytes({1, 1, 'u', 1, 'p'})), send(bytes({5, 0}))},
       "socks5 userpass reply had unexpected version 5 (expected 1)"},
      {"userpass rejected", "u", "p", "10.0.0.5",
       {expect(with_auth), send(bytes({5, 2})), expect(bytes({1, 1, 'u', 1, 'p'})), send(bytes({1, 1}))},
       "socks5 username/password authentication rejected"},
      {"refused", {}, {}, "10.0.0.5",
       {expect(no_auth), send(bytes({5, 0})), expect(to_ipv4), send(bytes({5, 5, 0, 1}))},
       "socks5 CONNECT refused: Connection refused (rep=0x5)"},
      {"unknown reply code", {}, {}, "10.0.0.5",
       {expect(no_auth), send(bytes({5, 0})), expect(to_ipv4), send(bytes({5, 42, 0, 1}))},
       "socks5 CONNECT refused: unknown SOCKS5 reply code (rep=0x2a)"},
      {"reply version", {}, {}, "10.0.0.5",
       {expect(no_auth), send(bytes({5, 0})), expect(to_ipv4), send(bytes({0, 0, 0, 1}))},
       "socks5 CONNECT reply had unexpected version 0 (expected 5)"},
      {"unknown address type", {}, {}, "10.0.0.5",
       {expect(no_auth), send(bytes({5, 0})), expect(to_ipv4), send(bytes({5, 0, 0, 7}))},
       "socks5 CONNECT reply returned unknown address type 0x7"},
      {"bound address cut short", {}, {}, "10.0.0.5",
       {expect(no_auth), send(bytes({5, 0})), expect(to_ipv4), send(bytes({5, 0, 0, 1, 127}))},
       "socks5 reply read (IPv4) failed: End of file"},
      {"closed at the greeting", {}, {}, "10.0.0.5", {expect(no_auth)},
       "socks5 greeting read failed: End of file"},
      {"silent at the greeting", {}, {}, "10.0.0.5", {expect(no_auth), hang()},
       "socks5 greeting read timed out"},
      {"silent at the CONNECT reply", {}, {}, "10.0.0.5",
       {expect(no_auth), send(bytes({5, 0})), expect(to_ipv4), hang()},
       "socks5 CONNECT reply read timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh proxy for each case; its destructor joins the play thread at the end of the
    // iteration.
    ScriptedProxy proxy(c.script);
    const ProxySpec spec{ProxyKind::kSocks5, "127.0.0.1", proxy.port(), c.username, c.password};
    const auto outcome = open(spec, c.target, 22);
    // What the client must have sent: the script's expect steps joined in order.
    std::string expected_sent;
    for (const Step& step : c.script) {
      if (step.kind == Step::kExpect) expected_sent += step.bytes;
    }
    // received() waits for the play thread, so the whole exchange is compared, including failure
    // cases where the client stopped early.
    EXPECT_EQ(proxy.received(), expected_sent);
    if (c.error.empty()) {
      EXPECT_EQ(outcome.error, "");
      EXPECT_EQ(outcome.through, kBanner);
    } else {
      const std::string prefix = "ssh connect " + c.target + ":22 via SOCKS5 127.0.0.1:" +
                                 std::to_string(proxy.port()) + " failed: ";
      EXPECT_EQ(outcome.error, prefix + c.error);
    }
  }
}

struct HttpCase {
  const char* name;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::string target;
  std::string request;
  // What the proxy sends after reading the request, which is always the script's first step.
  std::vector<Step> replies;
  // Empty: the tunnel opens and carries the banner.
  std::string error;
};

TEST_F(ProxyClientTest, HttpConnectExchanges) {
  // The request without credentials, shared by most cases; host and port appear in both the
  // request line and Host.
  const std::string plain =
      "CONNECT db.local:22 HTTP/1.1\r\nHost: db.local:22\r\nUser-Agent: Ombrel\r\n\r\n";
  // The successful cases end the headers with CRLF or bare LF, split them over several sends, or
  // put them in one send with the banner; in each, the banner must come through whole.
  const std::vector<HttpCase> cases = {
      {"credentials, 200 then the banner", "user", "pass", "db.local",
       "CONNECT db.local:22 HTTP/1.1\r\nHost: db.local:22\r\nUser-Agent: Ombrel\r\n"
       "Proxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n",
       {send("HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\n"), send(kBanner)}, ""},
      {"the 200 and the banner in one read", {}, {}, "db.local", plain,
       {send("HTTP/1.1 200 OK\r\n\r\n" + kBanner)}, ""},
      {"LF-only header in pieces", {}, {}, "db.local", plain,
       {send("HTTP/1.1 200 Connection"), send(" established\n"), send("\n" + kBanner)}, ""},
      // A bare IPv6 literal would run into the port: it goes in brackets.
      {"ipv6 target", {}, {}, "::1",
       "CONNECT [::1]:22 HTTP/1.1\r\nHost: [::1]:22\r\nUser-Agent: Ombrel\r\n\r\n",
       {send("HTTP/1.0 200 OK\r\n\r\n"), send(kBanner)}, ""},
      {"proxy authentication required", {}, {}, "db.local", plain,
       {send("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n")},
       "proxy CONNECT to db.local:22 failed with HTTP 407"},
      {"single-word status line", {}, {}, "db.local", plain, {send("garbage\r\n\r\n")},
       "proxy CONNECT returned malformed response: garbage"},
      {"status out of range", {}, {}, "db.local", plain, {send("HTTP/1.1 70000 Big\n\n")},
       "proxy CONNECT returned malformed response: HTTP/1.1 70000 Big"},
      {"not UTF-8", {}, {}, "db.local", plain, {send("HTTP/1.1 200 \xff\r\n\r\n")},
       "proxy CONNECT response is not valid UTF-8"},
      {"closed before answering", {}, {}, "db.local", plain, {},
       "proxy closed connection before sending CONNECT response"},
      {"endless header", {}, {}, "db.local", plain,
       {send("HTTP/1.1 200 OK\r\n" + std::string(5000, 'x')), hang()},
       "proxy CONNECT response exceeded 4096 bytes without end-of-headers"},
      {"silent proxy", {}, {}, "db.local", plain, {hang()}, "proxy CONNECT read timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every HTTP script starts by reading exactly the expected request, so any other byte from the
    // client fails the received() check.
    std::vector<Step> script{expect(c.request)};
    script.insert(script.end(), c.replies.begin(), c.replies.end());
    ScriptedProxy proxy(script);
    const ProxySpec spec{ProxyKind::kHttp, "127.0.0.1", proxy.port(), c.username, c.password};
    const auto outcome = open(spec, c.target, 22);
    EXPECT_EQ(proxy.received(), c.request);
    if (c.error.empty()) {
      EXPECT_EQ(outcome.error, "");
      EXPECT_EQ(outcome.through, kBanner);
    } else {
      EXPECT_EQ(outcome.error, "ssh connect " + c.target + ":22 via HTTP CONNECT 127.0.0.1:" +
                                   std::to_string(proxy.port()) + " failed: " + c.error);
    }
  }
}

TEST_F(ProxyClientTest, AProxyThatRefusesTheConnectionIsNamed) {
  // A bound socket that does not listen holds a port that refuses connections.
  const int bound = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t port = ntohs(address.sin_port);
  // Nothing listens on the port, so the message names the proxy address and the refused connect
  // after the usual prefix. The socket stays bound until the attempt is over, so the port cannot
  // be taken by another listener in the meantime.
  const auto outcome = open(ProxySpec{ProxyKind::kSocks5, "127.0.0.1", port, {}, {}}, "h", 22);
  EXPECT_EQ(outcome.error, "ssh connect h:22 via SOCKS5 127.0.0.1:" + std::to_string(port) +
                               " failed: proxy 127.0.0.1:" + std::to_string(port) +
                               " connect failed: Connection refused");
  ::close(bound);
}

// Reads `fd` until `want` bytes came or the stream ended.
std::string read_fd(int fd, std::size_t want) {
  std::string out;
  char chunk[256];
  while (out.size() < want) {
    // Never asks for more than is still wanted, so bytes beyond want stay in the descriptor for
    // the next read.
    const auto n = ::read(fd, chunk, std::min(sizeof chunk, want - out.size()));
    if (n <= 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

TEST_F(ProxyClientTest, TheTunnelAsADescriptorCarriesBothWays) {
  const std::string request =
      "CONNECT t:22 HTTP/1.1\r\nHost: t:22\r\nUser-Agent: Ombrel\r\n\r\n";
  struct Case {
    const char* name;
    ProxyKind kind;
    std::vector<Step> handshake;
  };
  // In the SOCKS5 case the banner also shares a send with the reply. The reply is read by its
  // exact length, so the banner stays in the socket rather than becoming early bytes.
  const Case cases[] = {
      // The banner shares the proxy's read: the descriptor is a pumped socket pair.
      {"early bytes", ProxyKind::kHttp, {expect(request), send("HTTP/1.1 200 OK\r\n\r\n" + kBanner)}},
      {"nothing read ahead", ProxyKind::kSocks5,
       {expect(bytes({5, 1, 0})), send(bytes({5, 0})), expect(bytes({5, 1, 0, 3, 1, 't', 0, 22})),
        send(bytes({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}) + kBanner)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // After either handshake the proxy reads the client's version line and answers "after\n",
    // which checks both directions through the descriptor.
    std::vector<Step> script = c.handshake;
    script.push_back(expect("SSH-2.0-me\r\n"));
    script.push_back(send("after\n"));
    ScriptedProxy proxy(script);
    auto task = [](ProxySpec via) -> asio::awaitable<Result<int>> {
      auto opening = open_proxy_tunnel(std::move(via), "t", 22, kShort);
      auto tunnel = co_await std::move(opening);
      if (!tunnel) co_return unexpected(tunnel.error());
      // The coroutine yields only the descriptor; the test closes it itself once done.
      co_return tunnel_descriptor(std::move(*tunnel));
    };
    auto fd = test::run_sync(runtime_, task(ProxySpec{c.kind, "127.0.0.1", proxy.port(), {}, {}}));
    ASSERT_TRUE(fd) << fd.error();
    // The banner is read by its exact length first, so the reply is written only once the proxy's
    // handshake bytes have come through.
    EXPECT_EQ(read_fd(*fd, kBanner.size()), kBanner);
    const std::string reply = "SSH-2.0-me\r\n";
    ASSERT_EQ(::write(*fd, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    EXPECT_EQ(read_fd(*fd, 1000), "after\n");  // then the proxy's close arrives as the end
    ::close(*fd);
  }
}

// 255 bytes is the largest username, password or domain accepted; 256 gives the messages below.
TEST(Socks5Messages, LimitsAreCheckedBeforeSending) {
  EXPECT_EQ(socks5::userpass_request(std::string(256, 'u'), "p").error(),
            "socks5 username or password exceeds 255 bytes");
  EXPECT_EQ(socks5::userpass_request("u", std::string(256, 'p')).error(),
            "socks5 username or password exceeds 255 bytes");
  EXPECT_TRUE(socks5::userpass_request(std::string(255, 'u'), std::string(255, 'p')));
  const std::string long_name(256, 'a');
  EXPECT_EQ(socks5::connect_request(long_name, 22).error(),
            "socks5 target domain " + long_name + " exceeds 255 bytes (got 256)");
  EXPECT_EQ(socks5::connect_request("", 22).error(), "socks5 target host is empty");
  // Found by fuzzing: the address parsers stop at a NUL, so "127.0.0.1\0x" would have gone
  // out as 127.0.0.1.
  EXPECT_EQ(socks5::connect_request(std::string("127.0.0.1\0x", 11), 22).error(),
            "socks5 target host contains a NUL byte");
  // A target that is no host name never reaches a request: a CR LF would add a header to
  // the CONNECT request, and the SOCKS5 name would reach the proxy's resolver as it is.
  for (const std::string target : {"h\r\nX-Injected: 1", "a,b", "-x"}) {
    // Both builders run the host-name check, so each of these targets gives that error instead of
    // a request.
    EXPECT_TRUE(socks5::connect_request(target, 22).error().starts_with("invalid host name"));
    EXPECT_TRUE(
        http_connect::connect_request(target, 22, "u", "p").error().starts_with("invalid host name"));
  }
  // The HTTP builder brackets an IPv6 host in both the request line and Host. Without credentials
  // no Proxy-Authorization line is added.
  EXPECT_EQ(http_connect::connect_request("::1", 22, std::nullopt, std::nullopt).value(),
            "CONNECT [::1]:22 HTTP/1.1\r\nHost: [::1]:22\r\nUser-Agent: Ombrel\r\n\r\n");
  // Short input (as a fuzzer gives it) is refused, never read past.
  EXPECT_FALSE(socks5::read_greeting_reply(Bytes{5}, false));
  EXPECT_FALSE(socks5::read_connect_reply_header(Bytes{5, 0, 0}));
}

TEST(ProxySpecJson, ReadsTheTaggedForm) {
  // The unknown key x is ignored and a null password reads as absent. has_credentials is false
  // here even though a username is set.
  auto spec = deserialize_proxy_spec(
      Json::parse(R"({"kind":"socks5","host":"p","port":1080,"username":"u","password":null,"x":1})"));
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(*spec, (ProxySpec{ProxyKind::kSocks5, "p", 1080, "u", std::nullopt}));
  EXPECT_FALSE(spec->has_credentials());
  EXPECT_EQ(proxy_label(*spec), "SOCKS5 p:1080");
  // Refused: kind in upper case, a missing kind or host, a port above 65535 or written as a
  // string, and an array instead of an object.
  for (const char* bad : {R"({"kind":"SOCKS5","host":"p","port":1})", R"({"host":"p","port":1})",
                          R"({"kind":"http","port":1})", R"({"kind":"http","host":"p","port":65536})",
                          R"({"kind":"http","host":"p","port":"80"})", R"(["http","p",1])"}) {
    EXPECT_FALSE(deserialize_proxy_spec(Json::parse(bad))) << bad;
  }
  // The host goes through the host-name check, and the message writes CR and LF as \x escapes, so
  // it stays on one line.
  EXPECT_EQ(deserialize_proxy_spec(Json::parse(R"({"kind":"http","host":"p\r\nX: 1","port":1})"))
                .error(),
            "invalid host name \"p\\x0d\\x0aX: 1\": it contains white space or a control character");
  // An IPv6 proxy as a URL writes it: kept bare, as the resolver and SOCKS5 take it.
  EXPECT_EQ(deserialize_proxy_spec(Json::parse(R"({"kind":"http","host":"[::1]","port":1})"))->host,
            "::1");
}

}  // namespace
}  // namespace ombrel::ssh
