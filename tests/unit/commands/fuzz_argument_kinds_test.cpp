#include "tests/fuzz/argument_kinds.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "commands/command_table.hpp"

namespace ombrel::commands {
namespace {

// Kinds that share a reader count as one: every enum, and every record (record kinds are
// named in PascalCase); a record type with its own reader gets its own fuzz target.
std::string reader_of(const std::string& kind) {
  std::string out;
  for (std::size_t i = 0; i < kind.size();) {
    if (kind.compare(i, 5, "enum<") == 0) {
      out += "enum";
      i = kind.find('>', i) + 1;
    } else if (std::isupper(static_cast<unsigned char>(kind[i]))) {
      out += "record";
      while (i < kind.size() && std::isalnum(static_cast<unsigned char>(kind[i]))) ++i;
    } else {
      out += kind[i++];
    }
  }
  return out;
}

std::set<std::string> json_kinds(const std::vector<CommandEntry>& table) {
  std::set<std::string> kinds;
  for (const auto& entry : table) {
    for (const auto& arg : entry.spec.args) {
      if (arg.kind != "context") kinds.insert(reader_of(arg.kind));
    }
  }
  return kinds;
}

TEST(FuzzArgumentKinds, CoverEveryKindTheCommandTableReads) {
  const auto fuzzed = json_kinds(fuzz::argument_kind_table());
  for (const auto& kind : json_kinds(build_command_table())) {
    EXPECT_TRUE(fuzzed.contains(kind))
        << "the command table reads `" << kind
        << "`, which no command in tests/fuzz/argument_kinds.hpp reads: add one there";
  }
}

}  // namespace
}  // namespace ombrel::commands
