/*
 * Tests writing and reading the sync rule journal. A store is saved and compared byte for byte
 * with a golden file, then loaded back into an equal store. The hand-built text must equal the
 * JSON library's lossy dump for awkward names. Malformed journals leave a load error, one line on
 * stderr and an untouched file, while loose baseline entries read as absent values. Saves that
 * fail under a file size limit leave both the old file and the in-memory store as they were. After
 * a failed load, every listing and write command returns that load error.
 */
#include "sync/rules/rule_journal.hpp"

#include <filesystem>
#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sync/rules/sync_rule_commands.hpp"
#include "sync/rules/sync_rule_registry.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/sync/rules/rule_test_support.hpp"
#include "transfers/record_write.hpp"

namespace ombrel::sync {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file;
using testing::valid_rule;
using testing::write_file;

// The expected bytes of the journal written from fill_golden_store.
const fs::path kGolden = fs::path(OMBREL_SOURCE_DIR) / "tests/fixtures/sync/sync-rules.golden.json";

// The store the golden file shows: records and baseline paths deliberately inserted out of
// order, both kinds of absent time, a side that was absent, text beyond ASCII.
void fill_golden_store(SyncRuleState& state) {
  Rule beta = valid_rule("beta", "/data/b", "/srv/b", "h2");
  beta.name = "Backup \u00fc";
  // An empty host name is written as an empty string.
  beta.host_name = "";
  beta.mode = "upload";
  beta.interval_seconds = 3600;
  beta.enabled = false;
  beta.propagate_deletes = true;
  beta.conflict_policy = "local";
  state.records.emplace("beta", Record{beta, {}});

  Rule alpha = valid_rule("alpha");
  alpha.excludes = {"*.tmp", "build/"};
  Record record{alpha, {}};
  // The local side has all four identity fields. The remote side leaves the last one absent.
  record.baseline.emplace("b.txt",
                          Baseline{Identity{"file", 5, 1'700'000'000, 1'700'000'000'123'456'789},
                                   Identity{"file", 5, 1'700'000'000, std::nullopt}});
  // No local side, and a remote folder with both times absent.
  record.baseline.emplace("a/x",
                          Baseline{std::nullopt, Identity{"dir", 0, std::nullopt, std::nullopt}});
  state.records.emplace("alpha", std::move(record));
  // Makes the saved flag true, so reading it back shows it round-trips.
  state.remote_watch_disabled = true;
}

std::vector<fs::path> temporaries_in(const fs::path& dir) {
  // Collects entries whose names start with ".tmp", so a test can check a save left none behind.
  std::vector<fs::path> found;
  for (const auto& item : fs::directory_iterator(dir)) {
    if (item.path().filename().string().starts_with(".tmp")) found.push_back(item.path());
  }
  return found;
}

TEST(RuleJournalTest, SavesTheGoldenFileAndReadsItBackToAnEqualStore) {
  test::TempDir dir;
  SyncRuleRegistry registry;
  const fs::path path = dir.path() / "fresh" / "sync-rules.json";  // folder made on demand
  // `locked` runs the lambda with the registry's state, so the ASSERT inside only leaves the
  // lambda.
  registry.locked([&](SyncRuleState& state) {
    fill_golden_store(state);
    state.journal_path = path;
    ASSERT_TRUE(save_sync_rule_journal(state));
  });
  EXPECT_EQ(read_file(path), read_file(kGolden));
  // Only the owner may read and write the saved journal.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(temporaries_in(path.parent_path()).empty());

  SyncRuleRegistry reread;
  // The loader takes the folder and reads sync-rules.json inside it.
  ASSERT_TRUE(load_sync_rule_journal(reread, path.parent_path()));
  reread.locked([&](SyncRuleState& loaded) {
    SyncRuleState expected;
    fill_golden_store(expected);
    EXPECT_EQ(loaded.records, expected.records);
    EXPECT_TRUE(loaded.remote_watch_disabled);
    EXPECT_FALSE(loaded.load_error);
    // Loaded runtimes start as "waiting" for the enabled rule and "paused" for the disabled one.
    EXPECT_EQ(loaded.runtimes.at("alpha").status, "waiting");
    EXPECT_EQ(loaded.runtimes.at("beta").status, "paused");
  });
}

// The text is written without building a JSON document; it must still be the bytes the
// library's compact dump gives, for every name a file system may hand over: quotes,
// backslashes, control and DEL bytes, text beyond ASCII and bytes that are not UTF-8.
TEST(RuleJournalTest, WrittenTextIsTheLibrarysDumpForAwkwardNames) {
  const std::vector<std::string> names = {"plain/a.txt",
                                          "quote\"d",
                                          "back\\slash",
                                          "tab\there",
                                          "line\nfeed",
                                          "bell\x07",
                                          "unit\x1f",
                                          "del\x7f",
                                          "\xc3\xbc/\xe2\x82\xac",
                                          "\xf0\x9f\x98\x80",
                                          "bad\xff",
                                          "cut\xc3",
                                          "surrogate\xed\xa0\x80",
                                          "overlong\xc0\xaf",
                                          ""};
  std::map<std::string, Record> records;
  // The rule's id and name carry awkward bytes too, not only the baseline keys.
  Record record{valid_rule("r\"1"), {}};
  record.rule.name = "name\x01\xfe";
  const Identity file{"file", 7, 1'700'000'000, std::nullopt};
  for (const std::string& name : names) {
    record.baseline.emplace(name, Baseline{file, std::nullopt});
  }
  // Enough plain paths around them for the text to be handed on in several pieces.
  for (int i = 0; i < 3000; ++i) {
    record.baseline.emplace("many/" + std::to_string(i), Baseline{file, file});
  }
  records.emplace(record.rule.id, record);

  // The expected text is built as a JSON document. An absent remote side becomes null.
  Json baseline = Json::object();
  for (const auto& [path, state] : record.baseline) {
    baseline[path] =
        Json{{"local", transfers::identity_to_json(*state.local)},
             {"remote", state.remote ? transfers::identity_to_json(*state.remote) : Json()}};
  }
  Json expected = Json::object();
  expected["version"] = 1;
  expected["records"] =
      Json::array({Json{{"rule", write_rule(record.rule)}, {"baseline", baseline}}});
  // Matches the `false` passed to serialize_rule_journal below.
  expected["remote_watch_disabled"] = false;
  EXPECT_EQ(serialize_rule_journal(records, false), dump_json_lossy(expected));
}

// Each text as the whole file: the load error it leaves (none when it loads).
TEST(RuleJournalTest, ReaderCases) {
  // A complete rule, valid alone. The next rule, on another host, has its local root inside this
  // one's.
  const std::string rule_a =
      R"({"id":"a","name":"A","hostId":"h","hostName":"","localPath":"/l/a","remotePath":"/r/a",)"
      R"("mode":"both","excludes":[],"intervalSeconds":5,"enabled":true,"propagateDeletes":false,)"
      R"("conflictPolicy":"manual"})";
  const std::string rule_a_inner =
      R"({"id":"b","name":"B","hostId":"h2","hostName":"","localPath":"/l/a/inner","remotePath":"/r/b",)"
      R"("mode":"both","excludes":[],"intervalSeconds":5,"enabled":true,"propagateDeletes":false,)"
      R"("conflictPolicy":"manual"})";
  std::string rule_a_disabled = rule_a;
  // 14 is the length of the text replaced.
  rule_a_disabled.replace(rule_a_disabled.find("\"enabled\":true"), 14, "\"enabled\":false");
  std::string no_policy = rule_a;
  // Erasing from the field to the end also removes the closing brace, which is added back next.
  no_policy.erase(no_policy.find(",\"conflictPolicy\""));
  no_policy += "}";
  const auto journal = [](const std::string& records) {
    return R"({"version":1,"records":[)" + records + "]}";
  };
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> error;  // a part of the load error
  };
  const std::vector<Case> cases = {
      {"empty records", R"({"version":1,"records":[]})", std::nullopt},
      {"version 2", R"({"version":2,"records":[]})",
       "error.fallback: unsupported sync rule journal version"},
      {"missing records", R"({"version":1})", "missing field `records` at line 1 column "},
      {"key given twice", "{\"version\":1,\n\"version\":1,\"records\":[]}",
       "duplicate field `version` at line 2 column "},
      {"duplicate ids",
       journal(R"({"rule":)" + rule_a + R"(,"baseline":{}},{"rule":)" + rule_a +
               R"(,"baseline":{}})"),
       "error.fallback: duplicate sync rule IDs in journal"},
      {"no conflictPolicy", journal(R"({"rule":)" + no_policy + R"(,"baseline":{}})"),
       "missing field `conflictPolicy`"},
      {"identity without kind",
       journal(R"({"rule":)" + rule_a + R"(,"baseline":{"f":{"local":{"size":1}}}})"),
       "missing field `kind`"},
      {"nested enabled local roots",
       journal(R"({"rule":)" + rule_a + R"(,"baseline":{}},{"rule":)" + rule_a_inner +
               R"(,"baseline":{}})"),
       "error.fallback: enabled sync rules cannot use overlapping roots"},
      {"nested roots, outer disabled",
       journal(R"({"rule":)" + rule_a_disabled + R"(,"baseline":{}},{"rule":)" + rule_a_inner +
               R"(,"baseline":{}})"),
       std::nullopt},
      {"interval out of range",
       journal(R"({"rule":)" + std::string(rule_a).replace(rule_a.find(":5,"), 3, ":1,") +
               R"(,"baseline":{}})"),
       "invalid sync rule"},
      {"rule as text", journal(R"({"rule":"x","baseline":{}})"), "struct Rule"},
      {"text after the value", R"({"version":1,"records":[]} x)", "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    write_file(dir.path() / "sync-rules.json", c.text);
    SyncRuleRegistry registry;
    ::testing::internal::CaptureStderr();
    const bool loaded = load_sync_rule_journal(registry, dir.path());
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const std::optional<std::string> load_error =
        registry.locked([](SyncRuleState& state) { return state.load_error; });
    if (!c.error) {
      EXPECT_TRUE(loaded);
      EXPECT_FALSE(load_error) << *load_error;
      EXPECT_EQ(printed, "");
      continue;
    }
    EXPECT_FALSE(loaded);
    ASSERT_TRUE(load_error);
    EXPECT_THAT(*load_error, HasSubstr(*c.error));
    EXPECT_EQ(printed, "Sync rule journal unavailable: " + *load_error + "\n");
    // A failed load never rewrites the file it could not read.
    EXPECT_EQ(read_file(dir.path() / "sync-rules.json"), c.text);
  }
}

TEST(RuleJournalTest, LooseBaselinesReadAsAbsentSidesAndAbsentTimes) {
  test::TempDir dir;
  write_file(
      dir.path() / "sync-rules.json",
      R"({"version":1,"records":[{"rule":{"id":"a","name":"A","hostId":"h","hostName":"",)"
      R"("localPath":"/l/a","remotePath":"/r/a","mode":"both","excludes":[],)"
      R"("intervalSeconds":5,"enabled":true,"propagateDeletes":false,"conflictPolicy":"manual"},)"
      R"("baseline":{"f":{"local":null},"g":{"remote":{"kind":"file","size":3}}}}]})");
  SyncRuleRegistry registry;
  ASSERT_TRUE(load_sync_rule_journal(registry, dir.path()));
  registry.locked([](SyncRuleState& state) {
    const BaselineMap& baseline = state.records.at("a").baseline;
    EXPECT_EQ(baseline.at("f"), (Baseline{}));
    EXPECT_EQ(baseline.at("g"),
              (Baseline{std::nullopt, Identity{"file", 3, std::nullopt, std::nullopt}}));
    // The missing flag reads as false.
    EXPECT_FALSE(state.remote_watch_disabled);
  });
}

TEST(RuleJournalTest, AFailedSaveLeavesTheOldFileByteIdenticalAndTheStoreAsItWas) {
  test::TempDir dir;
  SyncRuleRegistry registry;
  // A folder without a journal loads as an empty store and takes the path for later saves.
  ASSERT_TRUE(load_sync_rule_journal(registry, dir.path()));
  testing::FakeRuleWork work;
  ASSERT_TRUE(save_sync_rule(registry, work, valid_rule("a")));
  const fs::path path = dir.path() / "sync-rules.json";
  const std::string before = read_file(path);

  {
    // Room for the old file's size but not for a second rule.
    test::ScopedFileSizeLimit limit(before.size() + 8);
    auto saved = save_sync_rule(registry, work, valid_rule("b", "/home/me/other", "/srv/other"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, ErrorCode::kErrorFallback);
    EXPECT_THAT(saved.error().detail.value_or(""), HasSubstr("File too large"));
    Rule renamed = valid_rule("a");
    renamed.name = "Renamed";
    // Fifty long exclusions make the edited rule too large for the limit as well.
    renamed.excludes = std::vector<std::string>(50, "a-long-enough-exclusion-line");
    EXPECT_FALSE(save_sync_rule(registry, work, renamed));
  }
  EXPECT_EQ(read_file(path), before);
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
  registry.locked([](SyncRuleState& state) {
    ASSERT_EQ(state.records.size(), 1u);
    EXPECT_EQ(state.records.at("a").rule, valid_rule("a"));
    EXPECT_FALSE(state.runtimes.contains("b"));
    // The runtime still has the old name, so the failed edit changed nothing in memory.
    EXPECT_EQ(state.runtimes.at("a").rule.name, "Docs");
  });
}

// A journal of several written pieces that fails after the first of them: the old file
// stays as it was and no temporary file is left.
TEST(RuleJournalTest, ASaveFailingPartWayThroughLeavesTheOldFile) {
  test::TempDir dir;
  SyncRuleRegistry registry;
  ASSERT_TRUE(load_sync_rule_journal(registry, dir.path()));
  const fs::path path = dir.path() / "sync-rules.json";
  registry.locked([&](SyncRuleState& state) {
    const Identity file{"file", 1, 1'700'000'000, 0};
    Record record{valid_rule("a"), {}};
    // 4000 entries make the text much larger than the limit used below.
    for (int i = 0; i < 4000; ++i) {
      record.baseline.emplace("f" + std::to_string(i), Baseline{file, file});
    }
    state.records.emplace("a", std::move(record));
    ASSERT_TRUE(save_sync_rule_journal(state));
    const std::string before = read_file(path);
    ASSERT_GT(before.size(), 600u * 1024) << "more than two pieces";

    // A small change makes the next save write the whole large text again.
    state.records.at("a").baseline.emplace("g", Baseline{file, std::nullopt});
    {
      // 300 KiB lets the first piece be written, then the write fails.
      test::ScopedFileSizeLimit limit(300 * 1024);
      auto saved = save_sync_rule_journal(state);
      ASSERT_FALSE(saved);
      EXPECT_THAT(saved.error().detail.value_or(""), HasSubstr("File too large"));
    }
    EXPECT_EQ(read_file(path), before);
    EXPECT_TRUE(temporaries_in(dir.path()).empty());
  });
}

TEST(RuleJournalTest, AfterAFailedLoadEveryListingAndWriteFailsAndTheFileIsNeverRewritten) {
  test::TempDir dir;
  const std::string text = R"({"version":2,"records":[]})";
  write_file(dir.path() / "sync-rules.json", text);
  SyncRuleRegistry registry;
  ::testing::internal::CaptureStderr();
  // Version 2 is refused, so the registry keeps the load error.
  ASSERT_FALSE(load_sync_rule_journal(registry, dir.path()));
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "Sync rule journal unavailable: error.fallback: unsupported sync rule journal version\n");
  const AppError load_error{ErrorCode::kErrorFallback, "unsupported sync rule journal version"};
  testing::FakeRuleWork work;

  EXPECT_EQ(list_sync_rules(registry).error(), load_error);
  EXPECT_EQ(save_sync_rule(registry, work, valid_rule("a")).error(), load_error);
  EXPECT_EQ(delete_sync_rule(registry, "a").error(), load_error);
  EXPECT_EQ(set_sync_remote_watch(registry, false).error(), load_error);
  // Reading the flag still answers. Only the commands that change something are refused.
  EXPECT_EQ(set_sync_remote_watch(registry, std::nullopt).value(), true)
      << "reading writes nothing";
  registry.locked([](SyncRuleState& state) {
    EXPECT_TRUE(state.records.empty()) << "the failed save is undone";
    // No journal path is kept after the failed load.
    EXPECT_FALSE(state.journal_path);
  });
  EXPECT_EQ(read_file(dir.path() / "sync-rules.json"), text);
}

}  // namespace
}  // namespace ombrel::sync
