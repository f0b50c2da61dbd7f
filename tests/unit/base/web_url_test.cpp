#include "base/web_url.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(WebUrl, SerialisesSpecialUrlsInTheirNormalForm) {
  struct Case {
    std::string_view in, href;
  } cases[] = {
      {"HTTP://Example.COM:80/a/../b", "http://example.com/b"},
      {"https://example.com:443", "https://example.com/"},
      {"https://example.com:08443/x?y=1#z", "https://example.com:8443/x?y=1#z"},
      {"http://h:/", "http://h/"},
      {"  http://h\t\no\rst/p \x01", "http://host/p"},
      {"http:example.com", "http://example.com/"},
      {"https:\\\\example.com\\a\\.\\b\\%2E%2e\\c", "https://example.com/a/c"},
      {"http://h/a/..", "http://h/"},
      {"http://h/a/./", "http://h/a/"},
      {"http://user:p@ss:w@host/", "http://user:p%40ss%3Aw@host/"},
      {"http://:@host/", "http://host/"},
      {"http://h/a b\"<>`{}?c d\"'<>#e f\"<>`",
       "http://h/a%20b%22%3C%3E%60%7B%7D?c%20d%22%27%3C%3E#e%20f%22%3C%3E%60"},
      {"http://h/caf\xc3\xa9?q=\xe4\xb8\xad", "http://h/caf%C3%A9?q=%E4%B8%AD"},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://\xe4\xbe\x8b\xe5\xad\x90.\xe6\xb5\x8b\xe8\xaf\x95/",
       "http://xn--fsqu00a.xn--0zwm56d/"},
      {"http://"
       "\xef\xbc\xa5\xef\xbc\xb8\xef\xbd\x81\xef\xbc\x8e\xef\xbd\x83\xef\xbd\x8f\xef\xbd\x8d/",
       "http://exa.com/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0177.0.0.1./", "http://127.0.0.1/"},
      {"http://[::FFFF:1.2.3.4]:8080/", "http://[::ffff:102:304]:8080/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"ws://h:80/", "ws://h/"},
  };
  for (const Case& c : cases) {
    auto url = parse_web_url(c.in);
    ASSERT_TRUE(url) << c.in << ": " << url.error();
    EXPECT_EQ(url->href, c.href) << c.in;
    EXPECT_TRUE(url->special);
  }
}

TEST(WebUrl, RefusesWhatBrowsersRefuse) {
  struct Case {
    std::string_view in, error;
  } cases[] = {
      {"example.com/x", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"1http://h/", "relative URL without a base"},
      {"http://", "empty host"},
      {"https:///", "empty host"},
      {"http://user@/", "empty host"},
      {"http://:80/", "empty host"},
      {"http://h:65536/", "invalid port number"},
      {"http://h:1a/", "invalid port number"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://0x1g.0x1/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://[::1.2.3]/", "invalid IPv6 address"},
      {"http://a b.com/", "invalid domain character"},
      {"http://a%20b.com/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"http://a%00b/", "invalid domain character"},
      {"http://xn--a.com/", "invalid international domain name"},
  };
  for (const Case& c : cases) {
    auto url = parse_web_url(c.in);
    ASSERT_FALSE(url) << c.in << " gave " << url->href;
    EXPECT_EQ(url.error(), c.error) << c.in;
  }
}

TEST(WebUrl, OtherSchemesAreOnlyRecognised) {
  for (auto [in, scheme] : {std::pair{"file:///etc", "file"}, std::pair{"MailTo:a@b", "mailto"},
                            std::pair{"my-app+x.y://anything at all", "my-app+x.y"}}) {
    auto url = parse_web_url(in);
    ASSERT_TRUE(url) << in;
    EXPECT_EQ(url->scheme, scheme);
    EXPECT_FALSE(url->special);
    EXPECT_TRUE(url->host.empty());
  }
}

}  // namespace
}  // namespace ombrel
