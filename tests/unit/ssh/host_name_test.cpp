/*
 * Table-checks check_host_name, which accepts plain names, IPv4 and IPv6 addresses with a zone,
 * and UTF-8 names up to 255 bytes. Everything else is refused with a one-line message naming the
 * host and a rule it broke. The second test checks that strip_ipv6_brackets removes brackets only
 * from around a bare IPv6 address.
 */
#include "ssh/host_name.hpp"

#include <gtest/gtest.h>

namespace ombrel::ssh {
namespace {

TEST(HostNameTest, AcceptsNamesAndAddressesRefusesWhatBreaksTheFormatsTheyGoInto) {
  struct Case {
    std::string host;
    const char* reason;  // nullptr: accepted
  };
  // fe80::1%eth0 passes, but fe80::1% and a zone holding a space fail as "bracket or colon". A
  // colon is accepted only inside a whole IPv6 address, so a host that is not one falls to that
  // rule.
  const Case cases[] = {
      {"example.com", nullptr},
      {"my-host_1", nullptr},
      {"10.0.0.5", nullptr},
      {"::1", nullptr},
      {"fe80::1%eth0", nullptr},
      {"2001:db8::5", nullptr},
      {"bücher.example", nullptr},
      {std::string(255, 'a'), nullptr},
      {"", "it is empty"},
      {std::string(256, 'a'), "it is longer than 255 bytes"},
      {"evil.example,github.com", "it contains a comma"},
      {"evil.example\ngithub.com ssh-ed25519 AAAA",
       "it contains white space or a control character"},
      {"target\r\nX-Injected: 1", "it contains white space or a control character"},
      {"a b", "it contains white space or a control character"},
      {"a\tb", "it contains white space or a control character"},
      {std::string("a\0b", 3), "it contains white space or a control character"},
      {"a\x7f", "it contains white space or a control character"},
      {"|1|salt|hash", "it starts with a character reserved by known_hosts or command lines"},
      {"@cert-authority", "it starts with a character reserved by known_hosts or command lines"},
      {"!negated", "it starts with a character reserved by known_hosts or command lines"},
      {"-oProxyCommand=x", "it starts with a character reserved by known_hosts or command lines"},
      {"*.example", "it contains a wildcard"},
      {"host?", "it contains a wildcard"},
      {"[::1]", "it contains a bracket or a colon"},
      {"[h]:2222", "it contains a bracket or a colon"},
      {"host:22", "it contains a bracket or a colon"},
      {"fe80::1%", "it contains a bracket or a colon"},
      {"fe80::1%eth 0", "it contains a bracket or a colon"},  // no address with such a zone
      {"\xff\xfe", "it is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    auto checked = check_host_name(c.host);
    if (c.reason == nullptr) {
      // The streamed error is read only when the expectation fails, that is when checked holds an
      // error.
      EXPECT_TRUE(checked) << c.host << ": " << checked.error();
      continue;
    }
    ASSERT_FALSE(checked) << c.host;
    EXPECT_TRUE(checked.error().starts_with("invalid host name \"")) << checked.error();
    EXPECT_TRUE(checked.error().ends_with(std::string("\": ") + c.reason)) << checked.error();
    // The text stays on one line whatever the host held.
    EXPECT_EQ(checked.error().find_first_of("\r\n"), std::string::npos) << checked.error();
  }
}

TEST(HostNameTest, BracketsComeOffOnlyAnIpv6Address) {
  EXPECT_EQ(strip_ipv6_brackets("[::1]"), "::1");
  EXPECT_EQ(strip_ipv6_brackets("[fe80::1%eth0]"), "fe80::1%eth0");
  // What sits inside the brackets is no IPv6 address, so the text stays as given.
  EXPECT_EQ(strip_ipv6_brackets("[host]"), "[host]");
  EXPECT_EQ(strip_ipv6_brackets("::1"), "::1");
  // A port after the closing bracket means this is not a bare bracketed address, so nothing is
  // removed.
  EXPECT_EQ(strip_ipv6_brackets("[::1]:22"), "[::1]:22");
}

}  // namespace
}  // namespace ombrel::ssh
