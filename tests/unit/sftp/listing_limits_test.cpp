// A directory read's names counted against its limits: a folder exactly at a limit is
// whole, one name or one byte more is not.

#include "sftp/listing_limits.hpp"

#include <gtest/gtest.h>

namespace ombrel::sftp {
namespace {

std::vector<NameEntry> names_of(std::vector<std::string> filenames) {
  std::vector<NameEntry> names;
  for (auto& filename : filenames) names.push_back({std::move(filename), "long name", {}});
  return names;
}

TEST(ListingTally, FailsOnlyPastALimitCountingEveryReplyAndOnlyFilenames) {
  struct Case {
    const char* what;
    ListingLimits limits;
    std::vector<std::vector<std::string>> replies;
    std::optional<std::string> last;  // what the last reply gives; the ones before give nothing
  };
  const Case cases[] = {
      {"entries at the limit", {3, 100}, {{"a", "b"}, {"c"}}, std::nullopt},
      {"entries past it",
       {3, 100},
       {{"a", "b"}, {"c", "d"}},
       "Limit exceeded: more than 3 entries in one folder"},
      {"dot entries count",
       {2, 100},
       {{".", ".."}, {"x"}},
       "Limit exceeded: more than 2 entries in one folder"},
      {"bytes at the limit", {100, 6}, {{"abc"}, {"def"}}, std::nullopt},
      {"bytes past it",
       {100, 6},
       {{"abc"}, {"defg"}},
       "Limit exceeded: more than 6 bytes of names in one folder"},
  };
  for (const auto& c : cases) {
    ListingTally tally(c.limits);
    for (std::size_t i = 0; i + 1 < c.replies.size(); ++i) {
      EXPECT_EQ(tally.add(names_of(c.replies[i])), std::nullopt) << c.what;
    }
    EXPECT_EQ(tally.add(names_of(c.replies.back())), c.last) << c.what;
  }
}

}  // namespace
}  // namespace ombrel::sftp
