/*
 * Feeds chunks of text through a LineSplitter with a length bound and records each line it
 * reports, together with its overlong flag. The checks cover lines joined across reads, carriage
 * returns before a newline dropped, an unterminated last line given out by finish, an overlong
 * line cut to the bound, and a handler returning false.
 */
#include "plugins/line_splitter.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace ombrel::plugins {
namespace {

using Lines = std::vector<std::pair<std::string, bool>>;

// The handler always returns true, so feed never stops early; finish is needed to deliver the text
// left after the last newline.
Lines split(const std::vector<std::string>& reads, std::size_t max_line) {
  LineSplitter splitter(max_line);
  Lines lines;
  auto collect = [&](std::string_view line, bool overlong) {
    lines.emplace_back(std::string(line), overlong);
    return true;
  };
  for (const std::string& read : reads) splitter.feed(read, collect);
  splitter.finish(collect);
  return lines;
}

TEST(LineSplitter, JoinsReadsDropsCarriageReturnsAndKeepsTheLastLine) {
  EXPECT_EQ(split({"ab", "c\r\n\nd\r", "\ne"}, 100),
            (Lines{{"abc", false}, {"", false}, {"d", false}, {"e", false}}));
}

// With bound 5, "123456789" arriving over three reads comes back as "12345" flagged true, and the
// next line "ok" is whole again.
TEST(LineSplitter, GivesUpALineLongerThanTheBoundWithoutKeepingIt) {
  // The bound holds across reads, and the line after the long one is whole again.
  EXPECT_EQ(split({"123", "4567", "89\nok\n", "1234"}, 5),
            (Lines{{"12345", true}, {"ok", false}, {"1234", false}}));
  // A line exactly at the bound is not overlong.
  EXPECT_EQ(split({"12345\n"}, 5), (Lines{{"12345", false}}));
}

TEST(LineSplitter, StopsWhenTheHandlerSaysSo) {
  LineSplitter splitter(100);
  int seen = 0;
  EXPECT_FALSE(splitter.feed("a\nb\nc\n", [&](std::string_view, bool) { return ++seen < 2; }));
  EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace ombrel::plugins
