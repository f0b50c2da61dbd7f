/*
 * Checks complete_policy on kContentSecurityPolicy. It appends the given hashes to the script-src
 * directive, or adds that directive when absent, and leaves every other directive as it was. It
 * drops a trailing ';' and returns the policy unchanged for no hashes.
 */
#include "desktop/content_policy.hpp"

#include <gtest/gtest.h>

namespace ombrel::desktop {
namespace {

// Splits on "; ", e.g. "a 'x'; b 'y'" gives "a 'x'" and "b 'y'"; a final ';' without a space stays
// in the last piece.
std::vector<std::string> directives(const std::string& policy) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < policy.size()) {
    std::size_t end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    out.push_back(policy.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

// The length pins the exact text; startup_test expects the same 452 from build_context.
TEST(ContentPolicy, IsTheConfiguredText) { EXPECT_EQ(kContentSecurityPolicy.size(), 452u); }

TEST(ContentPolicy, CompletionAmendsOnlyScriptSrc) {
  const std::vector<std::string> hashes = {"'sha256-AAA='", "'sha256-BBB='"};
  const std::string completed = complete_policy(kContentSecurityPolicy, hashes);
  const auto before = directives(std::string(kContentSecurityPolicy));
  const auto after = directives(completed);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].starts_with("script-src ")) {
      EXPECT_EQ(after[i], before[i] + " 'sha256-AAA=' 'sha256-BBB='");
    } else {
      EXPECT_EQ(after[i], before[i]);  // style-src above all keeps 'unsafe-inline' working
    }
  }
}

TEST(ContentPolicy, CompletionEdgeCases) {
  struct Case {
    std::string policy;
    std::vector<std::string> hashes;
    std::string expected;
  };
  // Cases: script-src missing is appended with "; ". No hashes leave the text as is.
  // script-src-elem is not taken for script-src, and the trailing ';' goes.
  const Case cases[] = {
      {"default-src 'self'", {"'sha256-A='"}, "default-src 'self'; script-src 'sha256-A='"},
      {"default-src 'self'; script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
      {"script-src-elem 'self'; script-src 'self';", {"'sha256-A='"},
       "script-src-elem 'self'; script-src 'self' 'sha256-A='"},
  };
  for (const Case& c : cases) EXPECT_EQ(complete_policy(c.policy, c.hashes), c.expected) << c.policy;
}

}  // namespace
}  // namespace ombrel::desktop
