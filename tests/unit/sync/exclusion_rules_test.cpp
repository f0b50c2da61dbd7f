/*
 * Tests the exclusion matcher built from a list of gitignore-style lines. It covers per-path
 * decisions for files and folders, lists that hold nothing, and the ancestor checks for paths
 * whose kind is unknown. It also covers refusing a line that fails to compile, the count and byte
 * limits, linear-time matching, and dropping excluded paths from both inventories. build turns a
 * failed build into a test failure plus an empty matcher, so a table can run to its end.
 */
#include "sync/exclusion_rules.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ombrel::sync {
namespace {

using Lines = std::vector<std::string>;

ExclusionMatcher build(const Lines& lines) {
  auto matcher = build_exclusion_matcher(lines);
  EXPECT_TRUE(matcher.has_value()) << (lines.empty() ? "" : lines.front());
  return matcher ? std::move(*matcher) : ExclusionMatcher();
}

struct Case {
  Lines lines;
  std::string path;
  bool is_dir;
  bool excluded;
};

TEST(ExclusionRulesTest, DecidesEachPathAsTheLinesSay) {
  // Partial transfer files ending ".ombrel-part" are excluded with any list, as a file or as a
  // folder component, and "!" cannot bring them back. Trailing white space is dropped unless
  // escaped, and matching is case-sensitive. A "?" or a class never matches "/", and "**" counts
  // only as a whole component.
  const std::vector<Case> cases = {
      // Partial files of unfinished transfers, whatever the list.
      {{}, "a", false, false},
      {{}, "dir/file.txt.ombrel-part", false, true},
      {{}, "x.ombrel-part/y", false, true},
      {{"# a comment", "   "}, "x.ombrel-part/y", true, true},
      {{"# a comment", "   "}, "a", false, false},
      {{"!*.ombrel-part"}, "a.ombrel-part", false, true},
      // Folder-only lines, at any depth unless anchored.
      {{"build/"}, "build", true, true},
      {{"build/"}, "src/build", true, true},
      {{"build/"}, "build", false, false},
      {{"build/"}, "build/out.o", false, false},
      {{"build/"}, "./build", true, true},
      {{"build/"}, "/build", true, true},
      {{"/build"}, "build", true, true},
      {{"/build"}, "src/build", true, false},
      // A "/" inside anchors; "*" stays inside one component.
      {{"docs/*.md"}, "docs/a.md", false, true},
      {{"docs/*.md"}, "x/docs/a.md", false, false},
      {{"docs/*.md"}, "docs/sub/a.md", false, false},
      // The last deciding line wins.
      {{"*.log", "!keep.log"}, "keep.log", false, false},
      {{"*.log", "!keep.log"}, "a/keep.log", false, false},
      {{"*.log", "!keep.log"}, "a/b.log", false, true},
      {{"!keep.log", "*.log"}, "keep.log", false, true},
      {{"*.log", "!keep.log/"}, "keep.log", false, true},
      // "**" as whole components.
      {{"logs/**"}, "logs/a", false, true},
      {{"logs/**"}, "logs/a/b", true, true},
      {{"logs/**"}, "logs", true, false},
      {{"a/**/b"}, "a/b", false, true},
      {{"a/**/b"}, "a/x/y/b", false, true},
      {{"a/**/b"}, "a/xb", false, false},
      {{"**"}, "deep/down/file", false, true},
      {{"a**b"}, "a/b", false, false},
      // Escapes at the start and trailing white space.
      {{"\\#file"}, "#file", false, true},
      {{"\\!x"}, "!x", false, true},
      {{"\\!x"}, "sub/!x", false, true},
      {{"#file"}, "#file", false, false},
      {{"a\\ "}, "a ", false, true},
      {{"a\\ "}, "a", false, false},
      {{"a   "}, "a", false, true},
      {{"a\u3000\t"}, "a", false, true},
      {{"a\\/"}, "a", true, true},
      // Classes, single characters, alternatives, case.
      {{"[abc"}, "[abc", false, true},
      {{"[abc"}, "a", false, false},
      {{"x[a-c]"}, "xb", false, true},
      {{"x[!a-c]"}, "xb", false, false},
      {{"x[!a-c]"}, "x/", false, false},
      {{"a[/]b"}, "a/b", false, false},
      {{"a?b"}, "a/b", false, false},
      {{"a?b"}, "a\u00e9b", false, true},
      {{"{a,b}.txt"}, "x/b.txt", false, true},
      {{"{a,b}.txt"}, "c.txt", false, false},
      {{"f{o{o,x},ab}"}, "fox", false, true},
      {{"*.JPG"}, "a.jpg", false, false},
      {{"*.JPG"}, "a.JPG", false, true},
  };
  for (const Case& c : cases) {
    const ExclusionMatcher matcher = build(c.lines);
    // The message names the last line, which decides most cases, with the path and its kind.
    EXPECT_EQ(matcher.is_excluded(c.path, c.is_dir), c.excluded)
        << (c.lines.empty() ? "(none)" : c.lines.back()) << " | " << c.path
        << (c.is_dir ? " (dir)" : " (file)");
  }
}

TEST(ExclusionRulesTest, CommentsAndBlankLinesMakeAnEmptyMatcher) {
  EXPECT_TRUE(build({}).empty());
  // Comment and blank lines add no rule, so the matcher stays empty; one real line makes it
  // non-empty.
  EXPECT_TRUE(build({"# a comment", "   ", ""}).empty());
  EXPECT_FALSE(build({"# a comment", "x"}).empty());
}

TEST(ExclusionRulesTest, AncestorTestsForPathsOfUnknownKind) {
  const ExclusionMatcher folders = build({"build/"});
  // For a path of unknown kind a folder-only line does not count. Any ancestor component, though,
  // is a folder simply by having something below it.
  EXPECT_FALSE(folders.excluded_as_any_kind("build"));
  EXPECT_TRUE(folders.excluded_or_inside_excluded("build/x/y.o"));
  EXPECT_TRUE(folders.excluded_or_inside_excluded("src/build/y.o"));
  EXPECT_FALSE(folders.excluded_or_inside_excluded("src/a.c"));

  const ExclusionMatcher objects = build({"*.o"});
  // A line with no trailing slash matches whatever the kind, and a match on an ancestor hides
  // everything below it.
  EXPECT_TRUE(objects.excluded_as_any_kind("a.o"));
  EXPECT_TRUE(objects.excluded_or_inside_excluded("a.o/b"));
  EXPECT_FALSE(objects.excluded_or_inside_excluded("a.c/b"));

  // A re-included name inside an excluded folder stays out.
  const ExclusionMatcher negated = build({"out/", "!keep"});
  EXPECT_FALSE(negated.is_excluded("out/keep", false));
  // is_excluded weighs only the name, while the ancestor check still finds out/ above it.
  EXPECT_TRUE(negated.excluded_or_inside_excluded("out/keep"));
}

TEST(ExclusionRulesTest, ALineThatDoesNotCompileFailsTheBuildWithTheLineAsGiven) {
  // Only the first failing line is reported, and it is reported exactly as given, with its "!" and
  // trailing spaces. The cases are a reversed range, an unclosed brace and a trailing backslash.
  const std::vector<std::pair<Lines, std::string>> cases = {
      {{"ok", "[z-a]", "{never,read"}, "[z-a]"},
      {{"!/{a,b  "}, "!/{a,b  "},
      {{"x\\"}, "x\\"},
  };
  for (const auto& [lines, detail] : cases) {
    auto matcher = build_exclusion_matcher(lines);
    ASSERT_FALSE(matcher.has_value()) << detail;
    EXPECT_EQ(matcher.error(), (AppError{ErrorCode::kSftpSyncInvalidExclusion, detail}));
  }
}

TEST(ExclusionRulesTest, LimitsAreTwoHundredLinesOfFiveHundredTwelveBytes) {
  // 511 bytes plus "*" makes each of the 200 lines exactly 512 bytes, so both limits are met with
  // nothing to spare.
  Lines full(200, std::string(511, 'a') + "*");
  EXPECT_TRUE(exclusion_lines_within_limits(full));
  EXPECT_TRUE(build_exclusion_matcher(full).has_value());
  Lines too_many = full;
  too_many.push_back("x");
  EXPECT_FALSE(exclusion_lines_within_limits(too_many));
  // One byte over the line limit is refused.
  Lines too_long = {std::string(513, 'a')};
  EXPECT_FALSE(exclusion_lines_within_limits(too_long));
  // Bytes, not characters.
  std::string wide;
  for (int i = 0; i < 171; ++i) wide += "\u00e9";  // 342 bytes
  EXPECT_TRUE(exclusion_lines_within_limits({wide}));
  // Twice the text is 684 bytes, over the byte limit though well under 512 characters.
  EXPECT_FALSE(exclusion_lines_within_limits({wide + wide}));
}

// A backtracking matcher needs time exponential in the stars here; the automaton does not,
// and the test's time limit would catch it.
TEST(ExclusionRulesTest, StarHeavyPatternsStayLinear) {
  // A path of 20,000 "a" with no "b" or "c" matches neither line, and adding "b" makes the first
  // line match.
  const ExclusionMatcher matcher =
      build({"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", "{*a,*a}*{a*,a*}*c"});
  const std::string path(20'000, 'a');
  EXPECT_FALSE(matcher.is_excluded(path, false));
  EXPECT_TRUE(matcher.is_excluded(path + "b", false));
}

TEST(ExclusionRulesTest, DroppedPathsLeaveBothSidesWithEverythingBelowThem) {
  // Each path skipped as excluded is removed, with everything below it, from both sides, whatever
  // its kind on each side. build2 shares only a prefix and stays. src/n was skipped for another
  // reason and also stays.
  const Identity file{"file", 1, 1, 1};
  const Identity dir{"dir", 0, 1, 1};
  Inventory local = {{"build", dir}, {"build/a", file}, {"build2", file}, {"src", dir}};
  Inventory remote = {{"build", file}, {"build/x/y", file}, {"src", dir}, {"src/n", file}};
  const std::vector<PathResult> skipped = {
      excluded_path_record("build"),
      PathResult{"src/n", std::nullopt, "skipped",
                 "unsupported type or symbolic link; never followed"},
  };
  drop_excluded_paths(local, remote, skipped);
  EXPECT_EQ(local, (Inventory{{"build2", file}, {"src", dir}}));
  EXPECT_EQ(remote, (Inventory{{"src", dir}, {"src/n", file}}));
}

}  // namespace
}  // namespace ombrel::sync
