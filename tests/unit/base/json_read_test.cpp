#include "base/json_read.hpp"

#include <gtest/gtest.h>

#include "base/one_of.hpp"

namespace ombrel {
namespace {

template <class T>
bool reads(const char* json) {
  return read_json_as<T>(Json::parse(json)).has_value();
}

TEST(JsonRead, UnsignedKindsTakeWholeNumbersInRangeOnly) {
  EXPECT_TRUE(reads<std::uint16_t>("65535"));
  EXPECT_FALSE(reads<std::uint16_t>("65536"));
  EXPECT_TRUE(reads<std::uint8_t>("255"));
  EXPECT_FALSE(reads<std::uint8_t>("256"));
  EXPECT_TRUE(reads<std::uint32_t>("4294967295"));
  EXPECT_FALSE(reads<std::uint32_t>("4294967296"));
  EXPECT_TRUE(reads<std::uint64_t>("18446744073709551615"));
  EXPECT_FALSE(reads<std::uint64_t>("18446744073709551616"));
  for (const char* bad : {"-1", "1.5", "1.0", "1e2", "\"1\"", "null", "true", "[1]"}) {
    EXPECT_FALSE(reads<std::uint8_t>(bad)) << bad;
    EXPECT_FALSE(reads<std::uint64_t>(bad)) << bad;
    EXPECT_FALSE(reads<MachineSize>(bad)) << bad;
  }
  // Values built in code are signed even when they are not negative.
  EXPECT_EQ(*read_json_as<std::uint16_t>(Json(80)), 80);
  EXPECT_FALSE(read_json_as<std::uint16_t>(Json(70000)).has_value());
  EXPECT_FALSE(read_json_as<std::uint16_t>(Json(-3)).has_value());
  EXPECT_EQ(read_json_as<std::uint16_t>(Json::parse("65536")).error(),
            "expected an integer from 0 to 65535, got 65536");
}

TEST(JsonRead, ContainersCheckEveryElement) {
  EXPECT_TRUE(reads<std::vector<std::uint8_t>>("[0, 255]"));
  EXPECT_EQ(read_json_as<std::vector<std::uint8_t>>(Json::parse("[1, 256]")).error(),
            "element 1: expected an integer from 0 to 255, got 256");
  EXPECT_TRUE(reads<std::vector<std::string>>("[]"));
  EXPECT_FALSE(reads<std::vector<std::string>>("[\"a\", null]"));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_TRUE(reads<Pairs>(R"([["A","1"],["B","2"]])"));
  EXPECT_FALSE(reads<Pairs>(R"([["A"]])"));
  EXPECT_FALSE(reads<Pairs>(R"([["A","1","x"]])"));
  using TextMap = std::map<std::string, std::string>;
  EXPECT_EQ(read_json_as<TextMap>(Json::parse(R"({"a":"1"})"))->at("a"), "1");
  EXPECT_FALSE(reads<TextMap>(R"({"a":1})"));
  EXPECT_FALSE(reads<std::string>("null"));
}

TEST(JsonRead, OneOfNamesItsChoices) {
  using Direction = OneOf<"upload", "download">;
  EXPECT_EQ(read_json_as<Direction>(Json("download"))->value(), "download");
  EXPECT_EQ(read_json_as<Direction>(Json("Upload")).error(),
            R"(expected one of "upload" or "download", got string "Upload")");
}

TEST(JsonRead, MembersDistinguishAbsentFromWrong) {
  const Json object = Json::parse(R"({"port": 22, "name": null})");
  EXPECT_EQ(*read_json_member<std::uint16_t>(object, "port"), 22);
  EXPECT_EQ(read_json_member<std::uint16_t>(object, "host").error(), "field `host`: missing");
  EXPECT_EQ(*read_json_member<std::optional<std::string>>(object, "name"), std::nullopt);
  EXPECT_EQ(*read_json_member<std::optional<std::string>>(object, "other"), std::nullopt);
  EXPECT_FALSE(read_json_member<std::string>(object, "name").has_value());
}

}  // namespace
}  // namespace ombrel
