/*
 * Drives the store_read and store_write commands through a CommandHarness built from the full
 * command table, checking data/config.json under the harness root. A read returns the file's text
 * as a JSON string, or "{}" when no file exists, and creates the data directory. A write goes
 * through config.json.tmp, refuses text that a later read could not load, and replaces the
 * connection cache only with valid JSON. A read that finds an unreadable document renames it to a
 * config.json.corrupt- name and reports that name, so the next read sees no file.
 */
#include "commands/store_commands.hpp"

#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/file_read.hpp"
#include "commands/command_table.hpp"
#include "connections/config_cache.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::commands {
namespace {

class StoreCommandsTest : public testing::Test {
 protected:
  test::CommandHarness harness{build_command_table()};
  std::filesystem::path data() const { return harness.root() / "data"; }

  // Each command must reply exactly once. A missing reply becomes a failed Reply whose body is
  // "<no reply>", so later assertions fail with a readable value instead of crashing.
  Reply call(const char* name, Json args) {
    auto outcome = harness.call(name, std::move(args));
    EXPECT_EQ(outcome.replies, 1u);
    return outcome.reply.value_or(Reply{false, "<no reply>"});
  }
  Reply write(const std::string& text) { return call("store_write", Json{{"json", text}}); }
};

TEST_F(StoreCommandsTest, ReadsBracesBeforeTheFirstWriteAndCreatesTheDirectory) {
  // The body is the JSON encoding of the text, so the default document arrives as "\"{}\"".
  EXPECT_EQ(call("store_read", Json::object()).body, R"("{}")");
  EXPECT_TRUE(std::filesystem::is_directory(data()));
  // An existing empty file reads as the empty string, not the default, which keeps an absent file
  // distinct from an empty one.
  std::ofstream(data() / "config.json").flush();
  EXPECT_EQ(call("store_read", Json::object()).body, R"("")");
}

TEST_F(StoreCommandsTest, StoresTextByteForByte) {
  // Covers odd whitespace, the empty text, and non-ASCII with U+2028. The file must hold the exact
  // bytes, and the read must return them JSON-encoded.
  for (const std::string text : {"{\n  \"b\": 1,   \"a\": [ ]\n}\n", "", "\"中文 \u2028\""}) {
    EXPECT_EQ(write(text).body, "null");
    EXPECT_EQ(*read_whole_file(data() / "config.json"), text);
    EXPECT_EQ(call("store_read", Json::object()).body, Json(text).dump());
  }
  // The temporary file must be gone after the rename.
  EXPECT_FALSE(std::filesystem::exists(data() / "config.json.tmp"));
}

// Whatever the next read would set aside is refused, and the stored document stays.
TEST_F(StoreCommandsTest, RefusesTextItCouldNotReadBackAndKeepsTheStoredDocument) {
  ASSERT_EQ(write(R"({"kept":true})").body, "null");
  struct Case {
    std::string text, reason;
  } cases[] = {
      {"not json {", "not valid JSON"},
      {std::string(513, '[') + std::string(513, ']'), "nested deeper than 512 levels"},
      {"[\"" + std::string(16 * 1024 * 1024, 'x') + "\"]", "larger than 16777216 bytes"},
  };
  for (const auto& c : cases) {
    const Reply reply = write(c.text);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(Json::parse(reply.body)["detail"], "settings document refused: " + c.reason);
    EXPECT_EQ(*read_whole_file(data() / "config.json"), R"({"kept":true})");
  }
  EXPECT_EQ(call("store_read", Json::object()).body, Json(R"({"kept":true})").dump());
}

// The file is read on the window's thread: neither a huge file nor a FIFO may hold it.
TEST_F(StoreCommandsTest, AnOversizedFileIsSetAsideAndAFifoIsNotWaitedFor) {
  // Written directly, because store_write would refuse this text.
  std::filesystem::create_directories(data());
  {
    std::ofstream big(data() / "config.json", std::ios::binary);
    big << "[\"" << std::string(16 * 1024 * 1024, 'x') << "\"]";
  }
  const Json body = Json::parse(call("store_read", Json::object()).body);
  ASSERT_TRUE(body.is_object()) << body.dump().substr(0, 200);
  // The oversized file is not returned. The reply is an object giving the reason and the path the
  // file was moved to.
  EXPECT_EQ(body["unreadable"], "larger than 16777216 bytes");
  EXPECT_TRUE(std::filesystem::exists(body["keptAs"].get<std::string>()));

  // This only succeeds because the read above moved config.json aside, since mkfifo fails on an
  // existing path. The FIFO read must fail with "not a regular file" rather than block.
  ASSERT_EQ(::mkfifo((data() / "config.json").c_str(), 0600), 0);
  const Reply fifo = call("store_read", Json::object());
  EXPECT_FALSE(fifo.ok);
  EXPECT_NE(Json::parse(fifo.body)["detail"].get<std::string>().find("not a regular file"),
            std::string::npos)
      << fifo.body;
}

// The interface falls back to its defaults for such a file and saves them later; the file
// must survive that under a name the notice can show.
TEST_F(StoreCommandsTest, ReadingAnUnreadableDocumentKeepsItUnderANewName) {
  // Covers a truncated document and bytes that are not UTF-8.
  const std::string unreadable[] = {"{\"hosts\": {\"hosts\": [", "\xff\xfe{}"};
  for (const std::string& text : unreadable) {
    std::filesystem::create_directories(data());
    std::ofstream(data() / "config.json", std::ios::binary) << text;
    const Reply reply = call("store_read", Json::object());
    ASSERT_TRUE(reply.ok) << reply.body;
    const Json body = Json::parse(reply.body);
    ASSERT_TRUE(body.is_object()) << reply.body;
    EXPECT_FALSE(body["unreadable"].get<std::string>().empty());
    const std::filesystem::path kept = body["keptAs"].get<std::string>();
    EXPECT_EQ(kept.parent_path(), data());
    // rfind with position 0 tests for a prefix, so the kept name must start with
    // config.json.corrupt- and sit in the data directory.
    EXPECT_EQ(kept.filename().string().rfind("config.json.corrupt-", 0), 0u) << kept;
    EXPECT_EQ(*read_whole_file(kept), text);
    EXPECT_FALSE(std::filesystem::exists(data() / "config.json"));
    // Nothing is left to misread: the next read is the empty document.
    EXPECT_EQ(call("store_read", Json::object()).body, R"("{}")");
  }
}

TEST_F(StoreCommandsTest, OnlyValidJsonReplacesTheConnectionCache) {
  EXPECT_EQ(write(R"({"hosts":{"hosts":[]},"n":1})").body, "null");
  EXPECT_EQ(connections::connection_config_cache().snapshot()->at("n"), 1);
  EXPECT_FALSE(write("{broken").ok);
  EXPECT_EQ(connections::connection_config_cache().snapshot()->at("n"), 1);
  // Empty text is stored and succeeds, but it is not JSON, so the cache keeps n = 1.
  EXPECT_EQ(write("").body, "null");
  EXPECT_EQ(connections::connection_config_cache().snapshot()->at("n"), 1);
  EXPECT_EQ(write(R"({"n":2})").body, "null");
  EXPECT_EQ(connections::connection_config_cache().snapshot()->at("n"), 2);
}

TEST_F(StoreCommandsTest, AFailedRenameKeepsTheOldFileAndNoTemporary) {
  // A non-empty directory at config.json makes the rename from the temporary file fail.
  std::filesystem::create_directories(data() / "config.json" / "occupied");
  const Reply reply = write("{}");
  EXPECT_FALSE(reply.ok);
  const Json error = Json::parse(reply.body);
  EXPECT_EQ(error["code"], "error.fallback");
  const std::string expected_prefix = "failed to rename " + (data() / "config.json.tmp").string() +
                                      " -> " + (data() / "config.json").string() + ": ";
  // The detail must start with both paths in "failed to rename tmp -> target: " form. The
  // temporary must then be removed and the directory left in place.
  EXPECT_EQ(error["detail"].get<std::string>().rfind(expected_prefix, 0), 0u) << error.dump();
  EXPECT_FALSE(std::filesystem::exists(data() / "config.json.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(data() / "config.json" / "occupied"));
}

TEST_F(StoreCommandsTest, ReadFailuresNameThePath) {
  // A directory at the path makes the read fail; it must not be set aside like an unreadable
  // document.
  std::filesystem::create_directories(data() / "config.json");
  const Reply reply = call("store_read", Json::object());
  EXPECT_FALSE(reply.ok);
  const Json error = Json::parse(reply.body);
  EXPECT_EQ(error["detail"].get<std::string>().rfind(
                "failed to read " + (data() / "config.json").string() + ": ", 0),
            0u)
      << error.dump();
  EXPECT_TRUE(std::filesystem::is_directory(data() / "config.json"));
}

TEST_F(StoreCommandsTest, WriteNeedsATextArgument) {
  // Argument checking refuses null before the command runs, so no file is created.
  EXPECT_EQ(call("store_write", Json{{"json", nullptr}}).body,
            R"("invalid argument `json` for command `store_write`: expected a string, got null")");
  EXPECT_FALSE(std::filesystem::exists(data() / "config.json"));
}

}  // namespace
}  // namespace ombrel::commands
