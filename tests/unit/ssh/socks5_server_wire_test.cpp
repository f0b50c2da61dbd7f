/*
 * Tests the server side of the SOCKS5 handshake as a pull-driven state machine. The caller asks
 * want() for the size of the next field, then either feeds exactly that many bytes or reports a
 * failed read with read_failed. Each returned Event carries bytes to write, an optional failure
 * message and, once the request is complete, the target. The run helper replays a whole client
 * script this way until finished(), turning a script that runs out into a timed-out read named by
 * the current step's label. The cases cover the reply bytes for each refusal, the decoding of
 * IPv4, domain and IPv6 addresses, and the reply code chosen for a failed channel open.
 */
#include "ssh/forwards/socks5_server_wire.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ombrel::ssh::socks5_server {
namespace {

// What the server does with a client that sends `script` at once: the bytes it writes, how
// the connection ends, and the target when the request is complete.
struct Exchange {
  std::string written;
  std::string failure;
  std::optional<Target> target;
};

Exchange run(const std::vector<std::uint8_t>& script) {
  Handshake handshake;
  Exchange exchange;
  std::size_t at = 0;
  while (!handshake.finished()) {
    const std::size_t want = handshake.want();
    Event event;
    // A script shorter than the next field counts as a read timeout, and the label names that
    // field; for example, a request cut inside the port gives "socks5 port read timed out".
    if (script.size() - at < want) {
      event = handshake.read_failed("socks5 " + std::string(handshake.label()) + " read timed out");
    } else {
      event = handshake.feed(std::span(script).subspan(at, want));
      // The cursor advances only on a successful feed, so each field is consumed exactly once and
      // in order.
      at += want;
    }
    exchange.written += event.write;
    // The last failure reported wins; the cases expect at most one failure per exchange.
    if (event.failure) exchange.failure = *event.failure;
    if (event.target) exchange.target = event.target;
  }
  return exchange;
}

// Builds a string from int byte values, so expected replies containing 0 and 0xFF can be written
// as plain lists.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(Socks5ServerWire, AnswersEachClientScriptByteForByte) {
  const std::string rep1 = reply(kGeneralFailure);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> script;
    std::string written;
    std::string failure;
  };
  // Failures in the greeting write either 05 FF or nothing at all. Every failure after the 05 00
  // method choice still writes a ten-byte reply: code 7 for the bind case, 8 for address type 2
  // and for the bad domain, and the general-failure reply otherwise.
  const Case cases[] = {
      {"password only", {5, 1, 2}, bytes({5, 0xFF}), "socks5 client offered no no-auth method"},
      {"version 4", {4, 1, 0}, "", "socks5 client sent unexpected version 4 (expected 5)"},
      {"no methods at all", {5, 0}, bytes({5, 0xFF}), "socks5 client offered no no-auth method"},
      {"bind",
       {5, 1, 0, 5, 2, 0, 1},
       bytes({5, 0}) + bytes({5, 7, 0, 1, 0, 0, 0, 0, 0, 0}),
       "socks5 command 0x2 not supported (only CONNECT)"},
      {"address type 2",
       {5, 1, 0, 5, 1, 0, 2},
       bytes({5, 0}) + bytes({5, 8, 0, 1, 0, 0, 0, 0, 0, 0}),
       "socks5 address type 0x2 not supported"},
      {"request version 4",
       {5, 1, 0, 4, 1, 0, 1},
       bytes({5, 0}) + rep1,
       "socks5 request had unexpected version 4 (expected 5)"},
      {"silent after the greeting",
       {5, 1, 0},
       bytes({5, 0}) + rep1,
       "socks5 request header read timed out"},
      {"cut in the port",
       {5, 1, 0, 5, 1, 0, 1, 10, 0, 0, 1, 0},
       bytes({5, 0}) + rep1,
       "socks5 port read timed out"},
      {"domain not UTF-8",
       {5, 1, 0, 5, 1, 0, 3, 2, 0xC3, 0x28, 0, 80},
       bytes({5, 0}) + bytes({5, 8, 0, 1, 0, 0, 0, 0, 0, 0}),
       "socks5 domain name is not valid UTF-8"},
      {"greeting cut short", {5}, "", "socks5 greeting header read timed out"},
  };
  for (const Case& c : cases) {
    const Exchange exchange = run(c.script);
    EXPECT_EQ(exchange.written, c.written) << c.name;
    EXPECT_EQ(exchange.failure, c.failure) << c.name;
    // None of these scripts reaches a complete request, so no target may leak out alongside a
    // failure.
    EXPECT_FALSE(exchange.target) << c.name;
  }
}

TEST(Socks5ServerWire, ReadsEachAddressTypeIntoTheChannelHost) {
  struct Case {
    std::vector<std::uint8_t> request;  // after the greeting 05 02 02 00
    Target target;
  };
  const Case cases[] = {
      {{5, 1, 0, 1, 10, 0, 0, 7, 0x1F, 0x90}, {"10.0.0.7", 8080}},
      {{5, 1, 0, 3, 9, 'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't', 0, 80}, {"localhost", 80}},
      {{5, 1, 0, 3, 0, 0, 1}, {"", 1}},
      // No brackets, the RFC 5952 form: one zero group is not shortened, the longest run is.
      {{5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0xFF},
       {"2001:db8:0:1::1", 65535}},
      {{5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 22}, {"::1", 22}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> script{5, 2, 2, 0};
    script.insert(script.end(), c.request.begin(), c.request.end());
    const Exchange exchange = run(script);
    // On success the handshake writes only the method choice 05 00; no success reply is part of
    // its output.
    EXPECT_EQ(exchange.written, bytes({5, 0}));
    EXPECT_EQ(exchange.failure, "");
    ASSERT_TRUE(exchange.target);
    EXPECT_EQ(*exchange.target, c.target);
  }
}

TEST(Socks5ServerWire, ARefusedTargetIsConnectionRefusedAndAnythingElseUnreachable) {
  // Connection refused is chosen only when the message carries error (2) with "Connection refused"
  // and the flag is false. A true flag gives host unreachable even for the same code, and so does
  // any other message.
  EXPECT_EQ(reply_for_open_failure(
                "Channel opening failure: channel 44 error (2) Connection refused", false),
            kConnectionRefused);
  EXPECT_EQ(
      reply_for_open_failure("Channel opening failure: channel 3 error (1) open failed", false),
      kHostUnreachable);
  EXPECT_EQ(reply_for_open_failure("ssh transport closed", false), kHostUnreachable);
  EXPECT_EQ(reply_for_open_failure("Channel opening failure: channel 1 error (2) x", true),
            kHostUnreachable);
  // The reply layout is version, code, a reserved zero, address type 1, four zero address bytes
  // and two zero port bytes.
  EXPECT_EQ(reply(kConnectionRefused), bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace ombrel::ssh::socks5_server
