// Import of the user's OpenSSH client configuration: the reading rules that ssh applies and
// the import must share (the comparison with ssh itself is in
// tests/integration/test_ssh_config_import.py), and the bounds on following Include lines.

#include "connections/ssh_config_import.hpp"

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace ombrel::connections {
namespace {

namespace fs = std::filesystem;

// Builds the config tree from text as the top file home/.ssh/config; relative Include names are
// then found in home/.ssh, as the include case relies on.
std::vector<SshConfigImportEntry> entries_of(std::string_view text, const fs::path& home) {
  return ssh_config_import_entries(build_ssh_config_tree(home / ".ssh" / "config", text, home));
}

// Returns the first entry with that alias, or nullptr; the pointer is valid only while entries
// lives.
const SshConfigImportEntry* find_entry(const std::vector<SshConfigImportEntry>& entries,
                                       std::string_view alias) {
  for (const auto& entry : entries) {
    if (entry.alias == alias) return &entry;
  }
  return nullptr;
}

void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, before anything reads
  // the file.
  std::ofstream(path) << text;
}

// Expected values for host "a", where nullopt means the keyword is unset. Without HostName the
// host is the alias itself. The last two fields default so short cases can omit them.
struct ValueCase {
  const char* what;
  const char* config;
  std::string host;
  std::optional<std::uint16_t> port;
  std::optional<std::string> user;
  std::optional<std::string> identity_file = std::nullopt;
  std::optional<std::string> proxy_jump = std::nullopt;
};

// What the entry of host "a" carries.
const ValueCase kValueCases[] = {
    {"keyword=value and blanks around one =",
     "Host a\n  HostName=h1\n  Port = 2200\n  User =u\n  ProxyJump = hop\n", "h1", 2200, "u",
     std::nullopt, "hop"},
    {"# starts a comment only where a word starts", "Host a\n  HostName h#1 # the first\n", "h#1",
     std::nullopt, std::nullopt},
    {"single quotes and escaped blanks", "Host a\n  User 'x y'\n  IdentityFile ~/my\\ key\n", "a",
     std::nullopt, "x y", "~/my key"},
    {"a quoted port is a port", "Host a\n  Port \"2022\"\n", "a", 2022, std::nullopt},
    {"the first value of a block wins",
     "Host a\n  HostName one\n  HostName two\n  Port 1\n  Port 2\n", "one", 1, std::nullopt},
    {"lines before the first Host apply, and first", "User early\nHost a\n  User late\n", "a",
     std::nullopt, "early"},
    {"later blocks fill in what earlier ones left",
     "Host a\n  HostName h\nHost *\n  HostName star\n  Port 2\n", "h", 2, std::nullopt},
    {"a negated pattern keeps a block away", "Host a\nHost * !a\n  User nobody\n", "a",
     std::nullopt, std::nullopt},
    {"? stands for one character", "Host a\nHost ?\n  User q\nHost ??\n  Port 9\n", "a",
     std::nullopt, "q"},
    {"patterns are compared with case", "Host a\nHost A\n  User upper\n", "a", std::nullopt,
     std::nullopt},
    {"Match conditions are not evaluated: their lines count for no host",
     "Host a\nMatch all\n  User m\nHost *\n  User star\n", "a", std::nullopt, "star"},
    {"a ProxyCommand before ProxyJump leaves no jump",
     "Host a\n  ProxyCommand nc %h %p\n  ProxyJump b\n", "a", std::nullopt, std::nullopt},
};

// All cases share one empty home; each case is parsed on its own, and SCOPED_TRACE tags failures
// with its description.
TEST(SshConfigImportTest, ValuesAreTheOnesSshUses) {
  test::TempDir home;
  for (const auto& c : kValueCases) {
    SCOPED_TRACE(c.what);
    const auto entries = entries_of(c.config, home.path());
    const auto* a = find_entry(entries, "a");
    // An ASSERT failing inside the loop stops the remaining cases as well.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(a->username, c.user);
    EXPECT_EQ(a->identity_file, c.identity_file);
    EXPECT_EQ(a->proxy_jump, c.proxy_jump);
  }
}

TEST(SshConfigImportTest, MatchAndPatternBlocksShowTheirOwnLines) {
  test::TempDir home;
  const auto entries = entries_of(
      "Host *\n  HostName first\n  HostName second\n"
      "Match host x user y\n  User m\n  Port 7\n"
      "Host a\n",
      home.path());
  // Entries follow file order: the "*" block keeps its first HostName. The Match block is listed
  // under its whole line, with no aliases, its own values and skip_reason "match". "Host a"
  // inherits HostName from "*" but not the Match block's User.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].alias, "*");
  EXPECT_EQ(entries[0].host, "first");
  EXPECT_EQ(entries[0].skip_reason, std::nullopt);
  EXPECT_EQ(entries[1].alias, "Match host x user y");
  EXPECT_TRUE(entries[1].aliases.empty());
  EXPECT_EQ(entries[1].username, "m");
  EXPECT_EQ(entries[1].port, 7);
  EXPECT_EQ(entries[1].skip_reason, "match");
  EXPECT_EQ(entries[1].line_start, 4u);
  EXPECT_EQ(entries[1].line_end, 6u);
  EXPECT_EQ(entries[2].host, "first");
  EXPECT_EQ(entries[2].username, std::nullopt);
}

// A chain of files each including the next one: ssh reads 16 levels below the top file and
// no more; a file that includes itself, and a FIFO, end nothing.
TEST(SshConfigImportTest, IncludesStopAtSixteenLevelsAndNeverBlock) {
  // Existing files end at level17, whose Include names a missing level18.
  test::TempDir home;
  const fs::path ssh_dir = home.path() / ".ssh";
  // Level n includes level n+1 and declares host deepN, so deepN sits n levels below the top
  // config.
  for (int level = 1; level <= 17; ++level) {
    write_file(
        ssh_dir / ("level" + std::to_string(level)),
        "Include level" + std::to_string(level + 1) + "\nHost deep" + std::to_string(level) + "\n");
  }
  // A FIFO with no writer would block a plain open for reading; it is listed in Include to show
  // the import does not hang on it.
  ASSERT_EQ(::mkfifo((ssh_dir / "fifo").c_str(), 0600), 0);
  // The top file includes itself too ("config"), so its Host top must still be read once only.
  const std::string config = "Include level1 fifo config\nHost top\n  HostName top.example\n";
  write_file(ssh_dir / "config", config);
  const auto entries = entries_of(config, home.path());
  // deep16 is exactly sixteen levels down and is read; deep17 is one level past the limit.
  EXPECT_NE(find_entry(entries, "deep16"), nullptr);
  EXPECT_EQ(find_entry(entries, "deep17"), nullptr);
  std::size_t tops = 0;
  for (const auto& entry : entries) tops += entry.alias == "top";
  EXPECT_EQ(tops, 1u);
  EXPECT_EQ(find_entry(entries, "top")->host, "top.example");
}

}  // namespace
}  // namespace ombrel::connections
