#include "commands/request_envelope.hpp"

#include <gtest/gtest.h>

namespace ombrel::commands {
namespace {

struct GoodCase {
  const char* text;
  const char* id;  // JSON text
  const char* cmd;
  const char* args;  // JSON text
};

TEST(RequestEnvelope, ReadsIdNameAndArguments) {
  const GoodCase cases[] = {
      {R"({"id": 7, "cmd": "store_write", "args": {"json": "{}"}})", "7", "store_write",
       R"({"json":"{}"})"},
      // No id and no args: a null id and an empty argument object.
      {R"({"cmd": "store_read"})", "null", "store_read", "{}"},
      // Any id comes back as sent; the payload need not be an object (the dispatcher
      // treats every key of a non-object as absent).
      {R"({"args": [1, 2], "cmd": "x", "id": {"n": "a"}})", R"({"n":"a"})", "x", "[1,2]"},
      {R"({"cmd": "", "args": null, "extra": true})", "null", "", "null"},
      {R"({"cmd": "设置"})", "null", "设置", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto envelope = parse_request_envelope(c.text);
    ASSERT_TRUE(envelope.has_value()) << envelope.error();
    EXPECT_EQ(envelope->id.dump(), c.id);
    EXPECT_EQ(envelope->cmd, c.cmd);
    EXPECT_EQ(envelope->args.dump(), c.args);
  }
}

TEST(RequestEnvelope, RefusesWhatIsNotARequestWithOneReasonEach) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "bad request: not valid JSON"},
      {"", "bad request: not valid JSON"},
      {R"({"cmd": "a"} trailing)", "bad request: not valid JSON"},
      {"[1,2]", "bad request: a request must be a JSON object"},
      {R"("store_read")", "bad request: a request must be a JSON object"},
      {R"({"id": 5})", "bad request: \"cmd\" must be a string"},
      {R"({"id": 6, "cmd": 7})", "bad request: \"cmd\" must be a string"},
      {R"({"cmd": null})", "bad request: \"cmd\" must be a string"},
      {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'),
       "bad request: a request must be a JSON object"},
      {"{\"cmd\": \"a\", \"args\": " + std::string(kMaxJsonDepth, '[') +
           std::string(kMaxJsonDepth, ']') + "}",
       "bad request: nested deeper than 512 levels"},
  };
  for (const auto& [text, reply] : cases) {
    SCOPED_TRACE(text.substr(0, 60));
    auto envelope = parse_request_envelope(text);
    ASSERT_FALSE(envelope.has_value());
    EXPECT_EQ(envelope.error(), reply);
  }
}

TEST(RequestEnvelope, RefusesRequestsOverTheSizeAndMemberLimitsBeforeParsing) {
  auto members = [](std::size_t count) {
    std::string text = R"({"cmd": "x", "args": {)";
    for (std::size_t i = 0; i < count - 2; ++i) {
      if (i > 0) text += ',';
      text += '"' + std::to_string(i) + "\":0";
    }
    return text + "}}";
  };
  // The request's own "cmd" and "args" count too.
  auto at_limit = parse_request_envelope(members(kMaxRequestMembers));
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error();
  EXPECT_EQ(at_limit->args.size(), kMaxRequestMembers - 2);
  EXPECT_EQ(parse_request_envelope(members(kMaxRequestMembers + 1)).error(),
            "bad request: more than 65536 object members");
  // Not even parsed: neither the broken text nor the deep nesting is what it reports.
  EXPECT_EQ(parse_request_envelope(members(kMaxRequestMembers + 1) + "]").error(),
            "bad request: more than 65536 object members");

  // Colons inside strings are text, which only the size limit bounds.
  std::string colons(100'000, ':');
  EXPECT_TRUE(
      parse_request_envelope(R"({"cmd": "x", "args": {"json": ")" + colons + "\"}}").has_value());
  std::string big = R"({"cmd": "x", "args": {"json": ")";
  big.resize(kMaxRequestBytes - 3, 'x');
  big += "\"}}";
  ASSERT_EQ(big.size(), kMaxRequestBytes);
  EXPECT_TRUE(parse_request_envelope(big).has_value());
  big.insert(big.size() - 3, "x");
  EXPECT_EQ(parse_request_envelope(big).error(), "bad request: larger than 64 MiB");
  EXPECT_EQ(request_too_large_text(), "bad request: larger than 64 MiB");
}

}  // namespace
}  // namespace ombrel::commands
