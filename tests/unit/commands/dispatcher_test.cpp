#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "base/one_of.hpp"
#include "commands/pending_record.hpp"
#include "tests/support/command_harness.hpp"

namespace ombrel::commands {
namespace {

using test::CommandHarness;

// Records what the bodies received so that tests can see whether one ran.
struct Probe {
  std::atomic<int> runs{0};
  Json last;
};
Probe g_probe;

Expected<Json, AppError> echo_resize(std::string id, std::uint16_t cols, std::uint16_t rows) {
  ++g_probe.runs;
  return Json{{"id", id}, {"cols", cols}, {"rows", rows}};
}

Expected<Json, AppError> echo_optionals(std::optional<std::string> cwd, std::optional<Json> workspace,
                                        Json config) {
  ++g_probe.runs;
  return Json{{"cwd", cwd ? Json(*cwd) : Json()}, {"workspace", workspace.has_value()}, {"config", config}};
}

Expected<void, AppError> no_arguments() {
  ++g_probe.runs;
  return {};
}

Expected<std::size_t, std::string> bytes_length(std::vector<std::uint8_t> bytes) {
  ++g_probe.runs;
  return bytes.size();
}

Expected<void, std::string> fails_with_text() { return unexpected(std::string("sftp.readdir_failed: gone ")); }

Expected<std::string, AppError> invalid_utf8() { return std::string("\xff\xfe"); }
Expected<void, std::string> fails_with_invalid_utf8() {
  return unexpected(std::string("sftp.readdir_failed: /srv/caf\xe9"));
}

Expected<std::string, AppError> direction(OneOf<"upload", "download"> which) {
  return std::string(which.value());
}

asio::awaitable<Expected<int, AppError>> task_answer(std::uint64_t value) {
  ++g_probe.runs;
  co_return static_cast<int>(value);
}

struct Tray {};
Expected<void, AppError> uses_tray(Tray&, std::vector<PendingRecord<"TrayHost">>) { return {}; }

std::vector<CommandEntry> test_table() {
  std::vector<CommandEntry> table;
  table.push_back(inline_command("resize", echo_resize, Required<std::string>{"ptyId"},
                                 Required<std::uint16_t>{"cols"}, Required<std::uint16_t>{"rows"}));
  table.push_back(inline_command("optionals", echo_optionals, Optional<std::string>{"cwd"},
                                 Optional<Json>{"workspace"}, Required<Json>{"config"}));
  table.push_back(inline_command("none", no_arguments));
  table.push_back(inline_command("bytes", bytes_length, Required<std::vector<std::uint8_t>>{"png"}));
  table.push_back(inline_command("fails", fails_with_text));
  table.push_back(inline_command("bad_utf8", invalid_utf8));
  table.push_back(inline_command("bad_utf8_error", fails_with_invalid_utf8));
  table.push_back(inline_command("direction", direction, Required<OneOf<"upload", "download">>{"direction"}));
  table.push_back(task_command("task", task_answer, Required<std::uint64_t>{"value"}));
  table.push_back(inline_command("tray", uses_tray, StateArg<Tray>{"TrayState"},
                                 Required<std::vector<PendingRecord<"TrayHost">>>{"hosts"}));
  table.push_back(pending_command("later", Mode::kTask, Required<std::string>{"id"}));
  return table;
}

class DispatcherTest : public testing::Test {
 protected:
  void SetUp() override { g_probe.runs = 0; }
  CommandHarness harness{test_table()};

  std::string body(const char* name, const char* payload) {
    auto outcome = harness.call_json(name, payload);
    EXPECT_TRUE(outcome.taken);
    EXPECT_EQ(outcome.replies, 1u);
    return outcome.reply ? outcome.reply->body : "<no reply>";
  }
};

TEST_F(DispatcherTest, ReadsArgumentsByTheirKinds) {
  struct Case {
    const char* payload;
    const char* reply;
  } cases[] = {
      {R"({"ptyId":"p","cols":65535,"rows":0})", R"({"id":"p","cols":65535,"rows":0})"},
      {R"({"ptyId":"p","cols":65536,"rows":1})",
       R"("invalid argument `cols` for command `resize`: expected an integer from 0 to 65535, got 65536")"},
      {R"({"ptyId":"p","cols":-1,"rows":1})",
       R"("invalid argument `cols` for command `resize`: expected an integer from 0 to 65535, got -1")"},
      {R"({"ptyId":"p","cols":1.5,"rows":1})",
       R"("invalid argument `cols` for command `resize`: expected an integer from 0 to 65535, got number 1.5")"},
      {R"({"ptyId":null,"cols":1,"rows":1})",
       R"("invalid argument `ptyId` for command `resize`: expected a string, got null")"},
      // A misspelled key is simply absent; extra members are ignored.
      {R"({"ptyid":"p","cols":1,"rows":1})",
       R"("invalid argument `ptyId` for command `resize`: missing required key")"},
      {R"({"ptyId":"p","cols":2,"rows":3,"extra":true})", R"({"id":"p","cols":2,"rows":3})"},
      // The first failing argument ends the call: `rows` is never looked at.
      {R"({"ptyId":"p","cols":"80"})",
       R"("invalid argument `cols` for command `resize`: expected an integer from 0 to 65535, got string \"80\"")"},
      {R"([1,2])", R"("invalid argument `ptyId` for command `resize`: missing required key")"},
  };
  for (const Case& c : cases) EXPECT_EQ(body("resize", c.payload), c.reply) << c.payload;
  EXPECT_EQ(g_probe.runs, 2);
}

TEST_F(DispatcherTest, OptionalNullIsNoneAndRequiredJsonKeepsNull) {
  EXPECT_EQ(body("optionals", R"({"cwd":null,"workspace":null,"config":null})"),
            R"({"cwd":null,"workspace":false,"config":null})");
  EXPECT_EQ(body("optionals", R"({"workspace":{"a":1},"config":[1]})"),
            R"({"cwd":null,"workspace":true,"config":[1]})");
  EXPECT_EQ(body("optionals", R"({})"),
            R"("invalid argument `config` for command `optionals`: missing required key")");
  EXPECT_EQ(body("optionals", R"("text")"),
            R"("invalid argument `config` for command `optionals`: missing required key")");
}

TEST_F(DispatcherTest, ByteArraysAndEnumerations) {
  EXPECT_EQ(body("bytes", R"({"png":[0,255,7]})"), "3");
  EXPECT_EQ(body("bytes", R"({"png":[0,256]})"),
            R"("invalid argument `png` for command `bytes`: element 1: expected an integer from 0 to 255, got 256")");
  EXPECT_EQ(body("direction", R"({"direction":"download"})"), R"("download")");
  EXPECT_EQ(body("direction", R"({"direction":"sideways"})"),
            R"("invalid argument `direction` for command `direction`: expected one of \"upload\" or \"download\", got string \"sideways\"")");
}

TEST_F(DispatcherTest, RawBodiesFailOnTheFirstJsonArgumentOnly) {
  auto outcome = harness.call("resize", RawBody{{1, 2, 3}});
  ASSERT_TRUE(outcome.reply);
  EXPECT_EQ(outcome.reply->body,
            R"("invalid argument `ptyId` for command `resize`: expected a JSON value for this key, but the call carried raw bytes")");
  EXPECT_EQ(harness.call("none", RawBody{{1}}).reply->body, "null");
  EXPECT_EQ(body("none", "[1,2]"), "null");
}

TEST_F(DispatcherTest, RepliesCarryAppErrorsAndShowInvalidUtf8Replaced) {
  auto outcome = harness.call_json("fails", "{}");
  EXPECT_FALSE(outcome.reply->ok);
  EXPECT_EQ(outcome.reply->body, R"({"code":"sftp.readdir_failed","detail":"gone"})");

  // Remote names owe us no UTF-8: a reply that holds one is shown with U+FFFD, not lost.
  outcome = harness.call_json("bad_utf8", "{}");
  EXPECT_TRUE(outcome.reply->ok);
  EXPECT_EQ(outcome.reply->body, "\"\xef\xbf\xbd\xef\xbf\xbd\"");
  outcome = harness.call_json("bad_utf8_error", "{}");
  EXPECT_FALSE(outcome.reply->ok);
  EXPECT_EQ(outcome.reply->body,
            "{\"code\":\"sftp.readdir_failed\",\"detail\":\"/srv/caf\xef\xbf\xbd\"}");
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name : {"Resize", "resize ", "resiz", "resizee", ""}) {
    auto outcome = harness.call_json(name, "{}");
    EXPECT_FALSE(outcome.taken) << name;
    EXPECT_EQ(outcome.replies, 0u) << name;
  }
  EXPECT_EQ(command_not_found_text("resize "), "command resize  not found");
}

TEST_F(DispatcherTest, OnlyTheMainPageIsAdmitted) {
  const CallingWebview refused[] = {
      {"web-pane-1", "https://example.com/", false},
      {"main", "https://example.com/", false},
      {"other", "ombrel://localhost/", true},
  };
  for (const auto& caller : refused) {
    for (const char* name : {"resize", "no_such_command"}) {
      auto outcome = harness.call(name, Json::object(), caller);
      EXPECT_TRUE(outcome.taken);
      ASSERT_TRUE(outcome.reply);
      EXPECT_EQ(outcome.reply->body, R"({"code":"error.fallback","detail":"workspace access required"})");
    }
  }
  EXPECT_EQ(g_probe.runs, 0);
}

TEST_F(DispatcherTest, TasksReadAndReplyOnTheRuntime) {
  auto outcome = harness.call_json("task", R"({"value":7})");
  EXPECT_EQ(outcome.reply->body, "7");
  outcome = harness.call_json("task", R"({"value":-7})");
  EXPECT_EQ(outcome.reply->body,
            R"("invalid argument `value` for command `task`: expected an integer from 0 to 18446744073709551615, got -7")");
  EXPECT_EQ(outcome.replies, 1u);
  EXPECT_EQ(g_probe.runs, 1);
}

TEST_F(DispatcherTest, ManagedStateIsReadBeforeTheJsonArguments) {
  EXPECT_EQ(body("tray", R"({})"), R"("invalid argument `TrayState` for command `tray`: state not managed")");
  harness.dispatcher().states().manage(std::make_shared<Tray>());
  EXPECT_EQ(body("tray", R"({})"), R"("invalid argument `hosts` for command `tray`: missing required key")");
  EXPECT_EQ(body("tray", R"({"hosts":[{}]})"), "null");
}

TEST_F(DispatcherTest, PendingCommandsReadArgumentsThenSayNotImplemented) {
  EXPECT_EQ(body("later", R"({})"), R"("invalid argument `id` for command `later`: missing required key")");
  EXPECT_EQ(body("later", R"({"id":"x"})"), R"({"code":"error.fallback","detail":"not implemented: later"})");
}

}  // namespace
}  // namespace ombrel::commands
