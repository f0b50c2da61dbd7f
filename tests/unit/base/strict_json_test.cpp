#include "base/strict_json.hpp"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(StrictJson, RefusesADuplicateKeyAtAnyDepth) {
  EXPECT_EQ(parse_json_strict(R"({"a":1,"a":2})").error(), R"(duplicate key "a")");
  EXPECT_EQ(parse_json_strict(R"([{"x":{"k":1,"k":1}}])").error(), R"(duplicate key "k")");
  // The same key in sibling or nested objects is fine.
  EXPECT_TRUE(parse_json_strict(R"([{"a":1},{"a":2,"b":{"a":3}}])").has_value());
  EXPECT_EQ(parse_json_strict(R"({"a":1,"a":2})", {.reject_duplicate_keys = false})->at("a"), 2);
}

TEST(StrictJson, ReportsSyntaxErrors) {
  auto result = parse_json_strict("{\"a\":");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("parse error"), std::string::npos);
  EXPECT_FALSE(parse_json_strict("").has_value());
  // A number no double can hold is refused with the parser's reason, not thrown.
  for (const char* text : {"44e445", "[-1e400]", R"({"a":1E+999})"}) {
    auto overflow = parse_json_strict(text);
    ASSERT_FALSE(overflow.has_value()) << text;
    EXPECT_NE(overflow.error().find("number overflow"), std::string::npos) << overflow.error();
  }
}

}  // namespace
}  // namespace ombrel
