/*
 * Tests the reading side of the remote watch helper. Reply lines are decoded into four states, and
 * reason words convert both ways. A reply buffer cuts incoming bytes into lines under a size
 * limit. The tests also cover how remote roots are compared and the command and request line that
 * start the helper. describe renders a decoded reply as short text, so each table case compares
 * one string.
 */
#include "sync/remote_watch/helper_reply.hpp"

#include <gtest/gtest.h>

#include "sync/remote_watch/helper_script.hpp"
#include "sync/remote_watch/watch_helper.hpp"

namespace ombrel::sync {
namespace {

std::string describe(const std::optional<Reply>& reply) {
  if (!reply) return "invalid";
  // Each alternative returns its own text through if constexpr, so every type the reply can hold
  // must have a branch here.
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Reply::Ready>) return "ready";
        if constexpr (std::is_same_v<T, Reply::Changes>) {
          std::string text = "changes";
          for (const std::string& path : value.paths) text += " " + path;
          return text;
        }
        if constexpr (std::is_same_v<T, Reply::Reset>)
          return "reset " + std::string(helper_reason_word(value.reason));
        if constexpr (std::is_same_v<T, Reply::Unavailable>)
          return "unavailable " + std::string(helper_reason_word(value.reason));
      },
      reply->value);
}

TEST(HelperReplyTest, DecodesTheFourStatesAndRefusesEverythingElse) {
  // Paths come back sorted with duplicates removed, so "b","a/x","b" gives "a/x b". An unknown
  // reset reason becomes "other", while a missing or non-string reason is refused. Also refused
  // are missing or wrong paths, an unknown state, a non-object, anything after the object but
  // white space, truncated JSON, and empty input.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"state":"ready"})", "ready"},
      {R"({"state":"ready","extra":[1,2]} )", "ready"},
      {R"({"state":"changes","paths":[]})", "changes"},
      {R"({"state":"changes","paths":["b","a/x","b"]})", "changes a/x b"},
      {R"({"state":"changes","paths":["caf\u00e9"]})", "changes caf\xc3\xa9"},
      {R"({"state":"reset","reason":"event_budget"})", "reset event_budget"},
      {R"({"state":"reset","reason":"kernel_overflow"})", "reset kernel_overflow"},
      {R"({"state":"reset","reason":"something_new"})", "reset other"},
      {R"({"state":"unavailable","reason":"inotify_unavailable"})",
       "unavailable inotify_unavailable"},
      {R"({"state":"unavailable","reason":"invalid_input"})", "unavailable invalid_input"},
      // Refused lines.
      {R"({"state":"changes"})", "invalid"},
      {R"({"state":"changes","paths":["a",1]})", "invalid"},
      {R"({"state":"changes","paths":"a"})", "invalid"},
      {R"({"state":"reset"})", "invalid"},
      {R"({"state":"unavailable","reason":7})", "invalid"},
      {R"({"state":"watching"})", "invalid"},
      {R"({"paths":[]})", "invalid"},
      {R"(["ready"])", "invalid"},
      {R"({"state":"ready"} {})", "invalid"},
      {R"({"state":"ready")", "invalid"},
      {"", "invalid"},
      // The helper's escape for a name that is not UTF-8: an unpaired surrogate.
      {R"({"state":"changes","paths":["bad\udcff.txt"]})", "invalid"},
      {R"({"state":"changes","paths":["\ud800"]})", "invalid"},
      {"{\"state\":\"changes\",\"paths\":[\"bad\xff\"]}", "invalid"},
  };
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(describe(decode_reply(line)), expected) << line;
  }
}

TEST(HelperReplyTest, ReasonWordsRoundTrip) {
  for (auto reason :
       {HelperReason::kKernelOverflow, HelperReason::kInvalidatedWatch, HelperReason::kEventBudget,
        HelperReason::kRootChanged, HelperReason::kUnsupportedRoot, HelperReason::kDirectoryBudget,
        HelperReason::kInotifyUnavailable, HelperReason::kFilesystemError,
        HelperReason::kInvalidInput, HelperReason::kOther}) {
    // Every reason must survive the trip to a word and back.
    EXPECT_EQ(helper_reason_from_word(helper_reason_word(reason)), reason);
  }
}

TEST(HelperReplyTest, BufferHoldsAtMostOneMebibyteAndKeepsWhatFollowsALine) {
  ReplyBuffer full;
  // The limit counts the newline, so limit−1 bytes plus the newline fit exactly.
  ASSERT_TRUE(full.append(std::string(kReplyBufferLimit - 1, 'x')));
  EXPECT_TRUE(full.append("\n"));
  EXPECT_EQ(full.take_line()->size(), kReplyBufferLimit - 1);

  ReplyBuffer over;
  ASSERT_TRUE(over.append(std::string(kReplyBufferLimit, 'x')));
  // A buffer already at the limit refuses even one more byte, and no line can be taken from it
  // afterwards.
  EXPECT_FALSE(over.append("\n"));
  EXPECT_FALSE(over.take_line());

  ReplyBuffer split;
  ASSERT_TRUE(split.append(R"({"state":"ready"})"));
  EXPECT_FALSE(split.take_line());
  // The nine bytes after the newline, {"state":, stay in the buffer for the next append.
  ASSERT_TRUE(split.append("\n{\"state\":"));
  EXPECT_EQ(split.take_line(), R"({"state":"ready"})");
  EXPECT_FALSE(split.take_line());
  EXPECT_EQ(split.size(), 9u);
}

TEST(HelperReplyTest, RootsCompareByComponents) {
  EXPECT_TRUE(same_remote_path("/srv/data", "/srv/data"));
  // Repeated and trailing slashes do not matter, but "." is a component of its own, and a longer
  // or deeper path differs.
  EXPECT_TRUE(same_remote_path("/srv/data", "//srv///data/"));
  EXPECT_FALSE(same_remote_path("/srv/data", "/srv/data2"));
  EXPECT_FALSE(same_remote_path("/srv/data", "/srv/data/x"));
  EXPECT_FALSE(same_remote_path("/srv/data", "/srv/./data"));
}

TEST(HelperReplyTest, CommandIsOneShellWordAndTheRootTravelsInTheRequest) {
  const std::string command = watch_helper_command();
  const std::string prefix = "exec python3 -I -B -u -c '";
  ASSERT_TRUE(command.starts_with(prefix));
  ASSERT_TRUE(command.ends_with("'"));
  const std::string body = command.substr(prefix.size(), command.size() - prefix.size() - 1);
  EXPECT_EQ(body, watch_helper_script());
  // Inside shell single quotes nothing can be escaped, so the script must hold no single quote of
  // its own.
  EXPECT_EQ(body.find('\''), std::string::npos);
  EXPECT_NE(body.find("inotify_add_watch"), std::string::npos);

  // The root travels as a JSON string in a newline-ended request, never through the shell. JSON
  // escapes its double quotes and leaves the apostrophe as it is.
  EXPECT_EQ(watch_request_line("/srv/it's \"here\""), R"({"root":"/srv/it's \"here\""})"
                                                      "\n");
}

}  // namespace
}  // namespace ombrel::sync
