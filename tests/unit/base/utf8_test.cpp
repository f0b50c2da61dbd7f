#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(Utf8Trim, TrimsUnicodeWhiteSpaceOnlyAtTheEnds) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"\u2003a b\u2029", "a b"},
      {"\u0085\u1680x\u202f\u205f", "x"},
      {"\u200bx", "\u200bx"},  // ZERO WIDTH SPACE is not White_Space
      {"\xff ", "\xff"},       // an invalid byte stops the trim
      {" \xe3\x80", "\xe3\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_white_space(c.in), c.out) << c.in;
}

TEST(Utf8Validate, RefusesMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain 中文 \U0001F600"));
  EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("abc\xe4\xb8"));       // cut short
  EXPECT_FALSE(is_valid_utf8("\x80"));
}

}  // namespace
}  // namespace ombrel
