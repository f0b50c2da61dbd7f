#include "base/json.hpp"

#include <gtest/gtest.h>

#include "base/strict_json.hpp"

namespace ombrel {
namespace {

std::string nested(std::size_t depth, const char* open = "[", const char* close = "]") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(JsonDepth, CountsArraysAndObjectsButNotBracketsInStrings) {
  EXPECT_TRUE(json_depth_within(nested(kMaxJsonDepth)));
  EXPECT_FALSE(json_depth_within(nested(kMaxJsonDepth + 1)));
  EXPECT_FALSE(json_depth_within(nested(kMaxJsonDepth, "{\"k\":[", "]}")));
  EXPECT_TRUE(json_depth_within(nested(kMaxJsonDepth / 2, "{\"k\":[", "]}")));
  // Siblings do not add up; brackets and escaped quotes inside strings are text.
  EXPECT_TRUE(json_depth_within("[[[]],[[]],[[]]]", 3));
  EXPECT_TRUE(json_depth_within(R"(["[[[[", "\"[[[[", {"{{":"\\"}])", 2));
  EXPECT_FALSE(json_depth_within(R"(["\\", [[]]])", 2));
}

TEST(JsonDepth, BoundedAndStrictParsesRefuseDeepDocumentsWithoutRecursing) {
  // Deep enough that a recursive copy or serialisation would overflow the stack.
  const std::string deep = nested(1'000'000);
  EXPECT_EQ(parse_json_bounded(deep).error(), "nested deeper than 512 levels");
  EXPECT_EQ(parse_json_strict(deep).error(), "nested deeper than 512 levels");
  EXPECT_EQ(parse_json_bounded("{\"a\":").error(), "not valid JSON");
  auto limit = parse_json_bounded(nested(kMaxJsonDepth));
  ASSERT_TRUE(limit.has_value());
  EXPECT_EQ(Json(*limit).dump(), nested(kMaxJsonDepth));
}

}  // namespace
}  // namespace ombrel
