#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "base/json.hpp"

namespace ombrel::commands {
namespace {

const char* mode_name(Mode mode) {
  switch (mode) {
    case Mode::kInline:
      return "inline";
    case Mode::kTask:
      return "task";
    case Mode::kInlineWithRunner:
      return "runner";
  }
  return "?";
}

// The fixture was transcribed once from the command contract: names, order, modes and
// every argument's key, kind and optionality, context arguments first.
Json load_fixture() {
  std::ifstream file(std::string(OMBREL_SOURCE_DIR) + "/tests/fixtures/command_table.json");
  return Json::parse(file);
}

TEST(CommandTable, MatchesTheContractEntryByEntry) {
  const Json fixture = load_fixture();
  const auto table = build_command_table();
  ASSERT_EQ(table.size(), kCommandCount);
  ASSERT_EQ(fixture.size(), kCommandCount);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const CommandSpec& spec = table[i].spec;
    const Json& expected = fixture[i];
    SCOPED_TRACE("command " + std::to_string(i + 1) + " " + std::string(spec.name));
    EXPECT_EQ(spec.name, expected["name"].get<std::string>());
    EXPECT_EQ(mode_name(spec.mode), expected["mode"].get<std::string>());
    ASSERT_EQ(spec.args.size(), expected["args"].size());
    for (std::size_t a = 0; a < spec.args.size(); ++a) {
      const Json& arg = expected["args"][a];
      EXPECT_EQ(spec.args[a], (ArgSpec{arg[0], arg[1], arg[2]})) << "argument " << a;
    }
    EXPECT_EQ(static_cast<bool>(table[i].run_task), spec.mode == Mode::kTask);
    EXPECT_EQ(static_cast<bool>(table[i].run_inline), spec.mode != Mode::kTask);
  }
}

TEST(CommandTable, CountsByModeAndUniqueNames) {
  std::map<Mode, int> modes;
  std::set<std::string_view> names;
  int without_json = 0;
  for (const auto& entry : build_command_table()) {
    ++modes[entry.spec.mode];
    names.insert(entry.spec.name);
    bool reads_json = false;
    for (const auto& arg : entry.spec.args) reads_json |= arg.kind != "context";
    without_json += reads_json ? 0 : 1;
  }
  EXPECT_EQ(modes[Mode::kInline], 94);
  EXPECT_EQ(modes[Mode::kTask], 77);
  EXPECT_EQ(modes[Mode::kInlineWithRunner], 5);
  EXPECT_EQ(names.size(), kCommandCount);
  EXPECT_EQ(without_json, 26);
}

}  // namespace
}  // namespace ombrel::commands
