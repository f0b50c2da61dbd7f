/*
 * Checks that sync paths normalise into slash-separated segments and that two roots overlap only
 * when one root's segments begin the other's, so "/data" and "/data2" stay apart.
 */
#include "sync/rules/rule_paths.hpp"

#include <gtest/gtest.h>

namespace ombrel::sync {
namespace {

TEST(RulePathsTest, RootsAreComparedByTheirNormalisedSegments) {
  EXPECT_EQ(normalize_sync_path("/home//me/./docs/"), "home/me/docs");
  EXPECT_EQ(normalize_sync_path("C:\\data\\x"), "C:/data/x");
  // A ".." segment is kept as it is, not resolved against the segment before it.
  EXPECT_EQ(normalize_sync_path("/a/../b"), "a/../b");
  EXPECT_EQ(normalize_sync_path("//"), "");

  struct Case {
    const char* a;
    const char* b;
    bool overlap;
  };
  // The comparison is case-sensitive, so "/Data" and "/data" do not overlap.
  for (const Case& c :
       {Case{"/data", "/data", true}, Case{"/data", "/data/x", true},
        Case{"/data/x/", "/data", true}, Case{"/data", "/data2", false},
        Case{"/data2", "/data", false}, Case{"/home/me/docs", "/home/me//docs/", true},
        Case{"/Data", "/data", false}}) {
    EXPECT_EQ(sync_roots_overlap(c.a, c.b), c.overlap) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace ombrel::sync
