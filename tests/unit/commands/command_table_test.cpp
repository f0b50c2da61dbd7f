#include "commands/command_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <vector>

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

constexpr std::size_t kContractCommandCount = 175;

// Commands this build has beyond the contract, each named with its reason in
// tests/fixtures/command_additions.json (the interface's test reads the same file).
std::set<std::string, std::less<>> added_commands() {
  std::ifstream file(std::string(OMBREL_SOURCE_DIR) + "/tests/fixtures/command_additions.json");
  std::set<std::string, std::less<>> names;
  const Json reasons = Json::parse(file);
  for (const auto& [name, reason] : reasons.items()) names.insert(name);
  return names;
}

std::vector<const CommandEntry*> contract_entries(const std::vector<CommandEntry>& table) {
  const auto added = added_commands();
  std::vector<const CommandEntry*> entries;
  for (const auto& entry : table)
    if (!added.contains(entry.spec.name)) entries.push_back(&entry);
  return entries;
}

TEST(CommandTable, MatchesTheContractEntryByEntry) {
  const Json fixture = load_fixture();
  const auto table = build_command_table();
  ASSERT_EQ(fixture.size(), kContractCommandCount);
  ASSERT_EQ(table.size(), kCommandCount);
  ASSERT_EQ(kCommandCount, kContractCommandCount + added_commands().size());
  const auto entries = contract_entries(table);
  ASSERT_EQ(entries.size(), kContractCommandCount) << "every added command is in the table";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CommandEntry& entry = *entries[i];
    const CommandSpec& spec = entry.spec;
    const Json& expected = fixture[i];
    SCOPED_TRACE("command " + std::to_string(i + 1) + " " + std::string(spec.name));
    EXPECT_EQ(spec.name, expected["name"].get<std::string>());
    EXPECT_EQ(mode_name(spec.mode), expected["mode"].get<std::string>());
    ASSERT_EQ(spec.args.size(), expected["args"].size());
    for (std::size_t a = 0; a < spec.args.size(); ++a) {
      const Json& arg = expected["args"][a];
      EXPECT_EQ(spec.args[a], (ArgSpec{arg[0], arg[1], arg[2]})) << "argument " << a;
    }
  }
  for (const auto& entry : table) {
    SCOPED_TRACE(std::string(entry.spec.name));
    EXPECT_EQ(static_cast<bool>(entry.run_task), entry.spec.mode == Mode::kTask);
    EXPECT_EQ(static_cast<bool>(entry.run_inline), entry.spec.mode != Mode::kTask);
  }
}

TEST(CommandTable, CountsByModeAndUniqueNames) {
  std::map<Mode, int> modes;
  std::set<std::string_view> names;
  int without_json = 0;
  const auto table = build_command_table();
  for (const CommandEntry* entry : contract_entries(table)) {
    ++modes[entry->spec.mode];
    bool reads_json = false;
    for (const auto& arg : entry->spec.args) reads_json |= arg.kind != "context";
    without_json += reads_json ? 0 : 1;
  }
  for (const auto& entry : table) names.insert(entry.spec.name);
  EXPECT_EQ(modes[Mode::kInline], 93);
  EXPECT_EQ(modes[Mode::kTask], 77);
  EXPECT_EQ(modes[Mode::kInlineWithRunner], 5);
  EXPECT_EQ(names.size(), kCommandCount);
  EXPECT_EQ(without_json, 26);
}

}  // namespace
}  // namespace ombrel::commands
