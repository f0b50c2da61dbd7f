#include "base/json.hpp"

#include <gtest/gtest.h>

#include "base/json_member_count.hpp"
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

TEST(JsonLinearParse, BuildsTheSameDocumentAsTheLibrarysParser) {
  std::string wide = "{";
  for (int i = 0; i < 100; ++i) wide += "\"k" + std::to_string(i % 70) + "\":" + std::to_string(i) + ",";
  wide += "\"z\":[{\"k1\":1,\"k1\":[2]}]}";
  const std::string documents[] = {
      R"({"b": 1, "a": [true, null, -2, 3.5, 18446744073709551615, "s\u00e9"], "c": {"d": {}}})",
      R"([[], {}, [[{"x": [1, {"y": 2}]}]], ""])",
      R"("top")", "17", "null",
      // A repeated key keeps its first position and takes the last value, in a small object
      // (scanned) and in one past the scan (indexed).
      R"({"a": 1, "b": 2, "a": {"n": 3}})",
      wide,
  };
  for (const std::string& text : documents) {
    auto linear = parse_json_bounded(text);
    ASSERT_TRUE(linear.has_value()) << text;
    const Json reference = Json::parse(text);
    EXPECT_EQ(linear->dump(), reference.dump()) << text;
  }
  for (const char* broken : {"", "{", R"({"a" 1})", "[1,]", "1e400", R"({"a":1} x)", "\"\xff\""}) {
    EXPECT_EQ(parse_json_bounded(broken).error(), "not valid JSON") << broken;
  }
}

TEST(JsonMemberCount, CountsMembersOfEveryObjectButNotColonsInStrings) {
  EXPECT_EQ(json_member_count("[1, 2, 3]"), 0u);
  EXPECT_EQ(json_member_count(R"({"a": {"b": 1, "c": [{"d": 2}]}, "e:f": "g:h\":"})"), 5u);
}

}  // namespace
}  // namespace ombrel
