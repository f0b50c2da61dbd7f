// The sync rule's records, byte for byte: what the reader makes of well-formed and malformed
// text, down to the message and its position, and what a rule is written as. The journal's
// whole text is pinned by its golden file (rule_journal_test.cpp); these are the records'
// own rules. The strings were taken from the reader and writer as they stand.

#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "sync/rules/rule_journal.hpp"
#include "sync/rules/sync_rule.hpp"
#include "tests/support/record_reread.hpp"

namespace ombrel::sync {
namespace {

using test::Reread;
using test::reread;

// Records are kept by id, as the store keeps them.
std::string reread_rule_journal(std::string_view text) {
  // A parse failure comes back as its message text, so the case table can compare a refusal and a
  // rewritten journal as plain strings alike.
  auto journal = parse_rule_journal(text);
  if (!journal) return journal.error();
  // Keying by id makes the writer emit records in id order; for a repeated id the first record is
  // kept, because emplace ignores a later duplicate key.
  std::map<std::string, Record> records;
  for (Record& record : journal->records) records.emplace(record.rule.id, std::move(record));
  // The remote-watch flag read from the text is passed through, so a round trip shows whether the
  // reader kept it.
  return serialize_rule_journal(records, journal->remote_watch_disabled);
}

// Reads a rule the way a command argument arrives, through a parsed JSON document first, so its
// messages carry no line or column, as the missing-field cases show.
std::string reread_rule_argument(std::string_view text) {
  auto rule = Rule::from_json(Json::parse(std::string(text)));
  return rule ? write_rule(*rule).dump() : rule.error();
}

// kAsRule pairs read_rule with write_rule through the shared reread helper; the other two are
// plain functions that take the text and return a string.
constexpr Reread kAsRule = reread<read_rule, write_rule>;
constexpr Reread kAsRuleJournal = reread_rule_journal;
constexpr Reread kAsRuleArgument = reread_rule_argument;

// One golden case: the reader to use, the input text and the exact string expected back.
struct RuleReadCase {
  Reread reread;
  std::string text;
  std::string expected;  // the record written back, or the message
};

TEST(SyncRuleGolden, ReaderAcceptsAndRefusesAsToday) {
  const std::string rule =
      R"({"id":"a","name":"A \"q\" \u00fc","hostId":"h","hostName":"","localPath":"/l",)"
      R"("remotePath":"/r","mode":"both","excludes":["*.o","tmp/"],"intervalSeconds":5,)"
      R"("enabled":true,"propagateDeletes":false,"conflictPolicy":"manual"})";
  // Wraps one rule and its baseline in a version-1 journal with a single record, so journal cases
  // differ only in the part under test.
  const auto journal = [](const std::string& baseline, const std::string& rule_text) {
    return R"({"version":1,"records":[{"rule":)" + rule_text + R"(,"baseline":)" + baseline + "}]}";
  };
  // The rule is cut just before "excludes", so head + "}" is a rule whose first missing field is
  // excludes.
  const std::string head = rule.substr(0, rule.find(R"(,"excludes")"));
  // The rule reader also takes a positional array of twelve values, as the second case and the
  // length error show. Unknown fields such as "x" are skipped even when nested. The largest u64
  // passes, but one more is reported as floating point. The argument path does not report a
  // repeated id; it reports the first missing field instead.
  const RuleReadCase cases[] = {
      // Accepted forms.
      {kAsRule, rule,
       R"({"id":"a","name":"A \"q\" ü","hostId":"h","hostName":"","localPath":"/l",)"
       R"("remotePath":"/r","mode":"both","excludes":["*.o","tmp/"],"intervalSeconds":5,)"
       R"("enabled":true,"propagateDeletes":false,"conflictPolicy":"manual"})"},
      {kAsRule, R"(["a","A","h","","/l","/r","upload",[],18446744073709551615,false,true,"local"])",
       R"({"id":"a","name":"A","hostId":"h","hostName":"","localPath":"/l","remotePath":"/r",)"
       R"("mode":"upload","excludes":[],"intervalSeconds":18446744073709551615,"enabled":false,)"
       R"("propagateDeletes":true,"conflictPolicy":"local"})"},
      {kAsRule, R"({"x":[{"y":1}],)" + rule.substr(1),
       R"({"id":"a","name":"A \"q\" ü","hostId":"h","hostName":"","localPath":"/l",)"
       R"("remotePath":"/r","mode":"both","excludes":["*.o","tmp/"],"intervalSeconds":5,)"
       R"("enabled":true,"propagateDeletes":false,"conflictPolicy":"manual"})"},
      {kAsRuleArgument, rule,
       R"({"id":"a","name":"A \"q\" ü","hostId":"h","hostName":"","localPath":"/l",)"
       R"("remotePath":"/r","mode":"both","excludes":["*.o","tmp/"],"intervalSeconds":5,)"
       R"("enabled":true,"propagateDeletes":false,"conflictPolicy":"manual"})"},
      // Any version is read; the writer always writes the current one. A repeated path keeps
      // its last value.
      {kAsRuleJournal,
       R"({"records":[{"baseline":{"b":{"remote":{"size":2,"kind":"dir"}},"a\u00e9\"":)"
       R"({"local":{"kind":"file","size":1,"modified":3,"modifiedNanos":4},"remote":null},)"
       R"("c":{},"c":[null,["file",1,null,null]]},"rule":)" +
           rule + R"(}],"version":3,"remote_watch_disabled":true,"x":null})",
       R"({"version":1,"records":[{"rule":{"id":"a","name":"A \"q\" ü",)"
       R"("hostId":"h","hostName":"",)"
       R"("localPath":"/l","remotePath":"/r","mode":"both","excludes":["*.o","tmp/"],)"
       R"("intervalSeconds":5,"enabled":true,"propagateDeletes":false,"conflictPolicy":"manual"},)"
       R"("baseline":{"aé\"":{"local":{"kind":"file","size":1,"modified":3,"modifiedNanos":4},)"
       R"("remote":null},"b":{"local":null,"remote":{"kind":"dir","size":2,"modified":null,)"
       R"("modifiedNanos":null}},"c":{"local":null,"remote":{"kind":"file","size":1,)"
       R"("modified":null,"modifiedNanos":null}}}}],"remote_watch_disabled":true})"},
      // Missing fields.
      {kAsRule, head + "}", "missing field `excludes` at line 1 column 110"},
      {kAsRuleArgument, head + "}", "missing field `excludes`"},
      {kAsRuleJournal, journal("{}", R"({"id":"a"})"), "missing field `name` at line 1 column 42"},
      {kAsRuleJournal, R"({"version":1,"records":[{"rule":)" + rule + "}]}",
       "missing field `baseline` at line 1 column 255"},
      {kAsRuleJournal, journal(R"({"p":{"local":{"kind":"file"}}})", rule),
       "missing field `size` at line 1 column 295"},
      {kAsRuleJournal, R"({"records":[]})", "missing field `version` at line 1 column 14"},
      // Repeated fields.
      {kAsRule, R"({"id":"a","name":"A","id":"a"})", "duplicate field `id` at line 1 column 25"},
      {kAsRuleJournal, journal(R"({"p":{"local":null,"local":null}})", rule),
       "duplicate field `local` at line 1 column 292"},
      {kAsRuleArgument, R"({"id":"a","id":"b"})", "missing field `name`"},
      // Wrong types and ranges.
      {kAsRule, R"("a")", R"(invalid type: string "a", expected struct Rule at line 1 column 3)"},
      {kAsRule, R"({"excludes":"*.o"})",
       R"(invalid type: string "*.o", expected a sequence at line 1 column 17)"},
      {kAsRule, R"({"excludes":["*.o",1]})",
       "invalid type: integer `1`, expected a string at line 1 column 20"},
      {kAsRule, R"({"intervalSeconds":-5})",
       "invalid type: integer `-5`, expected u64 at line 1 column 21"},
      {kAsRule, R"({"intervalSeconds":18446744073709551616})",
       "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 39"},
      {kAsRule, R"({"enabled":"true"})",
       R"(invalid type: string "true", expected a boolean at line 1 column 17)"},
      {kAsRuleArgument, R"({"intervalSeconds":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {kAsRuleJournal, journal("[]", rule),
       "invalid type: sequence, expected a map at line 1 column 268"},
      {kAsRuleJournal, journal(R"({"p":{"remote":"file"}})", rule),
       R"(invalid type: string "file", expected struct Identity at line 1 column 287)"},
      {kAsRuleJournal, R"({"version":4294967296,"records":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {kAsRuleJournal, "{\"version\":1,\n\"records\":{}}",
       "invalid type: map, expected a sequence at line 2 column 12"},
      // The array form's length.
      {kAsRule, R"(["a"])",
       "invalid length 1, expected struct Rule with 12 elements at line 1 column 5"},
      {kAsRuleJournal, R"([1,[],false,null])",
       "invalid length 4, expected fewer elements in array at line 1 column 17"},
  };
  for (const auto& c : cases) {
    // The cases carry no labels, so the input text is traced to tell failures apart.
    SCOPED_TRACE(c.text);
    // One assertion covers both acceptance and refusal, because each reread returns a string
    // either way.
    EXPECT_EQ(c.reread(c.text), c.expected);
  }
}

}  // namespace
}  // namespace ombrel::sync
