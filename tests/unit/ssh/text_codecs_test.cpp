// The small codecs of the SSH layer: base64 as keys and known_hosts use it, and the lossy
// UTF-8 decoding of remote command output.

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/lossy_utf8.hpp"

namespace ombrel::ssh {
namespace {

TEST(Base64, DecodesWhatKeysAndSaltsUse) {
  EXPECT_EQ(base64_encode("ab"), "YWI=");
  EXPECT_EQ(base64_encode("ab", false), "YWI");
  EXPECT_EQ(base64_encode(""), "");
  for (std::string bytes :
       {std::string(""), std::string("\0\xff\x10", 3), std::string(100, '\x7f')}) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
    EXPECT_EQ(base64_decode(base64_encode(bytes, false)), bytes);
  }
  EXPECT_EQ(base64_decode("YW\r\nI=\n"), "ab");  // line breaks do not count
  for (const char* bad : {"Y", "YW=I", "YWI==x", "YW I=", "Y!I=", "YWI==="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

TEST(LossyUtf8, ReplacesEachIllFormedPart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", "\xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // cut short at the end
      {"\xE2\x82"
       "A",
       r + "A"},                            // cut short before an ASCII byte
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(decode_utf8_lossy(c.in), c.out) << c.in;
}

TEST(LossyUtf8, EscapesEachByteOfAnIllFormedPart) {
  EXPECT_EQ(escape_invalid_utf8("caf\xE9.txt"), "caf\\xE9.txt");
  EXPECT_EQ(escape_invalid_utf8("\xE2\x82\xAC\xE2\x82"), "\xE2\x82\xAC\\xE2\\x82");
  EXPECT_EQ(escape_invalid_utf8("a\\b\xC0\xAF"), "a\\b\\xC0\\xAF");
}

}  // namespace
}  // namespace ombrel::ssh
