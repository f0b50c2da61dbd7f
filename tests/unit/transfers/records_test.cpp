/*
 * Checks how transfer records are read from and written to JSON. Text that breaks a rule must be
 * refused with a message that names that rule. Enumerations and conflict decisions accept only
 * their allowed shapes, and absent optional members take their defaults. Writing uses a fixed
 * member order and puts null for absent optionals. Most reads go through read_from_text, so syntax
 * errors and shape errors both come back as one formatted string.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "transfers/journal_record.hpp"
#include "transfers/record_arguments.hpp"
#include "transfers/record_read.hpp"
#include "transfers/record_write.hpp"

namespace ombrel::transfers {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Parses the text and then reads it in one step. A parse failure returns before the reader runs,
// and either failure passes through format_read_error. The success type comes from what the reader
// returns for a JsonNode, so the same helper serves read_task, read_transfer_spec and
// read_source_identity.
template <class Reader>
auto read_from_text(Reader reader, const std::string& text)
    -> Expected<typename decltype(reader(JsonNode{}))::value_type, std::string> {
  auto tree = parse_record_json(text);
  if (!tree) return unexpected(format_read_error(tree.error()));
  auto value = reader(*tree);
  if (!value) return unexpected(format_read_error(value.error()));
  return std::move(*value);
}

// A spec with only the five members the tests need; direction and kind are plain words.
const std::string kRecordSpec =
    R"({"direction":"upload","kind":"file","session_id":"s","local_path":"/l","remote_path":"/r"})";

// Builds a task with every member except done. extra_members is pasted just before the closing
// brace, so it must start with a comma. transferred is inserted raw, which lets a case supply a
// negative or fractional number.
std::string task_text(const std::string& extra_members, const std::string& transferred = "1") {
  return R"({"id":"t","spec":)" + kRecordSpec +
         R"(,"presentation":{},"owner":"o","upload":{},"transferred":)" + transferred +
         R"(,"total":2,"paused":false,"prepared":false,"managed":true)" + extra_members + "}";
}

struct FailureCase {
  const char* name;
  std::string text;
  std::string message_start;
};

// Each text breaks one rule, and only the start of each message is compared. With an empty
// extra_members there is no done member, and a 3-element array is checked against the 15 positions
// of the array form.
TEST(TransferRecordReading, RefusesWithTheMessageOfTheRuleItBreaks) {
  const FailureCase cases[] = {
      {"missing required", task_text(""), "missing field `done` at line 1 column"},
      {"duplicate key", task_text(R"(,"done":true,"done":true)"),
       "duplicate field `done` at line 1"},
      {"short array form", R"(["t",)" + kRecordSpec + R"(,{}])",
       "invalid length 3, expected struct Task with 15 elements"},
      {"null for a flag", task_text(R"(,"done":null)"), "invalid type: null, expected a boolean"},
      {"negative counter", task_text(R"(,"done":true)", "-1"), "invalid type: integer `-1`"},
      {"fraction counter", task_text(R"(,"done":true)", "1.5"),
       "invalid type: floating point `1.5`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto task = read_from_text(read_task, c.text);
    ASSERT_FALSE(task);
    EXPECT_THAT(task.error(), StartsWith(c.message_start));
  }
}

// A direction is a lowercase word or an object with exactly one key whose value is null. Case
// matters, and a wrong key count, type or value each gets its own message.
TEST(TransferRecordReading, EnumerationsAreWordsOrOneMemberObjects) {
  struct Case {
    const char* text;
    std::string outcome;  // "download", "upload" or the start of the message
  };
  const Case cases[] = {
      {R"("download")", "download"},
      {R"({"upload":null})", "upload"},
      {R"("Download")", "unknown variant `Download`, expected `upload` or `download`"},
      {R"({"download":null,"upload":null})", "invalid length 2, expected map with a single key"},
      {R"({})", "invalid length 0, expected map with a single key"},
      {R"(5)", "invalid type: integer `5`, expected string or map"},
      {R"({"upload":1})", "invalid type: integer `1`, expected unit variant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto direction = parse_transfer_direction(Json::parse(c.text));
    if (c.outcome == "download" || c.outcome == "upload") {
      ASSERT_TRUE(direction) << direction.error();
      EXPECT_EQ(direction_word(*direction), c.outcome);
    } else {
      ASSERT_FALSE(direction);
      EXPECT_THAT(direction.error(), StartsWith(c.outcome));
    }
  }
}

// Member order inside a decision does not matter, and unknown members such as other are ignored. A
// skip keeps no local path even when one is given, and writing puts action before localPath.
TEST(TransferRecordReading, ConflictDecisionsAreReadWholeBeforeTheActionCounts) {
  auto decisions = parse_conflict_decisions(Json::parse(
      R"({"/a":{"localPath":"/b","action":"rename"},"/c":{"action":"skip","localPath":"/d"},)"
      R"("/e":{"action":{"overwrite":null},"other":[1]}})"));
  ASSERT_TRUE(decisions) << decisions.error();
  EXPECT_EQ(decisions->at("/a"), (DownloadConflict{DownloadConflict::Action::kRename, "/b"}));
  EXPECT_EQ(decisions->at("/c"), (DownloadConflict{DownloadConflict::Action::kSkip, ""}));
  EXPECT_EQ(decisions->at("/e").action, DownloadConflict::Action::kOverwrite);
  EXPECT_EQ(download_conflict_to_json(decisions->at("/a")).dump(),
            R"({"action":"rename","localPath":"/b"})");

  // A rename without localPath is refused. A decision given as a bare word is the wrong type, and
  // action words are matched case-sensitively.
  const std::pair<const char*, const char*> failures[] = {
      {R"({"/a":{"action":"rename"}})", "missing field `localPath`"},
      {R"({"/a":{"localPath":"/b"}})", "missing field `action`"},
      {R"({"/a":{"action":"Skip"}})",
       "unknown variant `Skip`, expected one of `overwrite`, `skip`, `rename`"},
      {R"({"/a":"skip"})", "invalid type: string \"skip\""},
  };
  for (const auto& [text, message] : failures) {
    SCOPED_TRACE(text);
    auto refused = parse_conflict_decisions(Json::parse(text));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), StartsWith(message));
  }
}

TEST(TransferRecordReading, MissingOptionalMembersTakeTheirDefaults) {
  // An unknown member with nested content is skipped, and waiting, cancelled, error, details and
  // presentation take their empty values.
  auto task = read_from_text(read_task, task_text(R"(,"done":false,"unknown":{"deep":[null]})"));
  ASSERT_TRUE(task) << task.error();
  EXPECT_FALSE(task->waiting);
  EXPECT_FALSE(task->cancelled);
  EXPECT_FALSE(task->error);
  EXPECT_TRUE(task->details.empty());
  EXPECT_EQ(task->presentation, Presentation{});

  auto limits = parse_limits_arg(Json::object());
  ASSERT_TRUE(limits);
  // An empty limits object gives global 8, per host 4 and no rate limits.
  EXPECT_EQ(*limits, (Limits{8, 4, 0, 0}));
  auto wide = parse_limits_arg(Json::parse(R"({"globalConcurrency":64})"));
  ASSERT_TRUE(wide);  // the range is checked when the limits are applied
  EXPECT_EQ(wide->global_concurrency, 64u);

  auto options = parse_presentation_arg(Json::parse(R"({"options":{"rejectSymlinks":true}})"));
  ASSERT_TRUE(options);
  EXPECT_EQ(options->options, (TransferOptions{false, false, true}));

  auto identity = read_from_text(read_source_identity, R"({"size":0})");
  ASSERT_TRUE(identity);
  EXPECT_EQ(*identity, (SourceIdentity{0, std::nullopt, std::nullopt}));
  // A negative mtime is refused, and so are a fractional size and a size one past the largest
  // 64-bit unsigned value.
  EXPECT_FALSE(read_from_text(read_source_identity, R"({"size":0,"mtime":-3})"));
  EXPECT_FALSE(read_from_text(read_source_identity, R"({"size":0.5})"));
  EXPECT_FALSE(read_from_text(read_source_identity, R"({"size":18446744073709551616})"));
}

// A folder's per-file maps are written entry by entry: their keys (remote and local paths,
// any bytes a server sends) must come out as the document writer would write them.
TEST(TransferRecordWriting, PerFileMapKeysAreEscapedAsTheDocumentWriterDoes) {
  // The keys cover quotes, backslash, tab, non-ASCII bytes and an embedded NUL. The NUL needs the
  // explicit length 6, or the string would end at it.
  const std::string keys[] = {"/plain", "/\"q\" \\ \t", "/\xC3\xA9t\xC3\xA9", "/bad\xFF\xFE",
                              std::string("/nul\0x", 6)};
  Task task;
  // baselines is optional, so it is created empty before entries go into it.
  task.spec.baselines.emplace();
  for (const std::string& key : keys) {
    task.upload[key] = UploadBaseline{};
    (*task.spec.baselines)[key] = SourceIdentity{};
  }
  const std::string text = task_text(task);
  auto parsed = parse_json_bounded(text);
  ASSERT_TRUE(parsed) << text;
  for (const std::string& key : keys) {
    // The writer's own rendering of each key is the reference. Read back, it must be a key of the
    // parsed upload map. In the text, it must be followed by a default SourceIdentity, which is
    // that key's baselines entry.
    const std::string written = dump_json_lossy(Json(key));
    EXPECT_TRUE((*parsed)["upload"].contains(Json::parse(written).get<std::string>())) << written;
    EXPECT_NE(text.find(written + R"(:{"size":0,"mtime_nanos":null,"mtime":null})"),
              std::string::npos)
        << written;
  }
}

// An empty Presentation writes all seven members as null, in a fixed order. The spec is read from
// reordered members with kind as a one-key object. It is written back in declaration order, with
// kind as a word and four trailing nulls.
TEST(TransferRecordWriting, AbsentOptionalsAreNullInDeclarationOrder) {
  EXPECT_EQ(presentation_to_json(Presentation{}).dump(),
            R"({"priority":null,"options":null,"conflictGroup":null,"hostId":null,)"
            R"("hostName":null,"taskId":null,"parentId":null})");
  auto spec = read_from_text(read_transfer_spec,
                             R"({"remote_path":"/r","local_path":"/l","session_id":"s",)"
                             R"("kind":{"dir":null},"direction":"download"})");
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(
      transfer_spec_text(*spec),
      R"({"direction":"download","kind":"dir","session_id":"s","local_path":"/l",)"
      R"("remote_path":"/r","conflicts":null,"source":null,"baselines":null,"sync_guard":null})");
}

// Errors carry the line and column where reading stopped; the first case counts lines across the
// embedded newlines. Trailing text is refused, and 129 nested arrays trip the recursion limit at
// column 129.
TEST(JournalText, ReportsWhereTheTextWentWrong) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"{\"version\":1,\n\"limits\":{},\n\"tasks\":[{\"id\":1}]}",
       "invalid type: integer `1`, expected a string at line 3 column 16"},
      {R"({"version":1,"limits":{},"tasks":[]} x)", "trailing characters at line 1 column 38"},
      {std::string(129, '[') + std::string(129, ']'),
       "recursion limit exceeded at line 1 column 129"},
      {R"({"version":1,"limits":{}})", "missing field `tasks` at line 1 column 25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    auto journal = parse_journal_text(c.text);
    ASSERT_FALSE(journal);
    EXPECT_EQ(journal.error(), c.message);
  }
  // Whitespace around the document is accepted, and writing the journal back fills the empty
  // limits object with its defaults.
  auto spaced = parse_journal_text(" {\"version\":2,\"limits\":{},\"tasks\":[]} \n\t");
  ASSERT_TRUE(spaced) << spaced.error();
  EXPECT_EQ(spaced->version, 2u);  // the loader, not the reader, refuses other versions
  EXPECT_EQ(
      journal_text(*spaced),
      R"({"version":2,"limits":{"globalConcurrency":8,"hostConcurrency":4,"bytesPerSecond":0,)"
      R"("hostBytesPerSecond":0},"tasks":[]})");
}

}  // namespace
}  // namespace ombrel::transfers
