/*
 * Tests the shell launcher's pieces. The first are the filters that decide which environment names
 * and values may be restored, and the limits on selected names and restore entries. Shell quoting
 * and word splitting are covered too, along with the local and remote launch commands and the
 * environment tokens. Several tests run real sh, bash, zsh and fish through popen. The same case
 * tables drive both the C++ filters and the integration scripts, which must agree on every case.
 */
#include "terminal/shell_launcher.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "terminal/shell_words.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::terminal {
namespace {

// Runs a program with arguments (no shell in between) and gives its standard output.
std::string run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  // Each env entry is a NAME=value word after env, and each argument goes through shell_quote, so
  // the outer sh passes it unchanged.
  std::string command;
  for (const auto& e : env) command += e + " ";
  command = "env " + command;
  for (const auto& arg : argv) command += shell_quote(arg) + " ";
  // Standard input is empty and standard error is merged into the captured output.
  command += "< /dev/null 2>&1";
  std::string out;
  // If popen fails the result stays empty, which then fails the comparison.
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

const std::vector<std::pair<std::string, bool>>& name_cases() {
  // In these cases names need a letter or underscore first, then only ASCII letters, digits and
  // underscores, up to 64 characters. Secret-like fragments are refused anywhere and in any case,
  // even inside monkey, while DATABASE_URL passes. Some reserved entries are prefixes (PSX,
  // bashopts) and others whole names (HOME refused, HOMEDIR allowed).
  static const std::vector<std::pair<std::string, bool>> cases = {
      {"FOO", true}, {"_x9", true}, {"LANG", true}, {"LC_ALL", true}, {"PATH", true}, {"a", true},
      {std::string(64, 'A'), true}, {std::string(65, 'A'), false}, {"", false}, {"1ABC", false},
      {"A-B", false}, {"A B", false}, {"\xC3\xA9t\xC3\xA9", false},
      // secret-like fragments, in any case and position
      {"GITHUB_TOKEN", false}, {"AWS_SECRET_ACCESS_KEY", false}, {"db_password", false},
      {"MYPASSWD", false}, {"GOOGLE_APPLICATION_CREDENTIALS", false}, {"PRIVATE_X", false},
      {"OAuth_thing", false}, {"cookie_jar", false}, {"TMUX_SESSION", false}, {"monkey", false},
      {"DB_PASS", false}, {"PGPASS", false}, {"SLACK_WEBHOOK_URL", false}, {"SENTRY_DSN", false},
      {"my_secret", false}, {"AZURE_CREDENTIAL", false}, {"DATABASE_URL", true},
      // reserved prefixes and names
      {"SSH_AUTH_SOCK", false}, {"ombrel_x", false}, {"LD_PRELOAD", false}, {"DYLD_X", false},
      {"BASH_ENV", false}, {"bashopts", false}, {"ZSHX", false}, {"FISH_X", false},
      {"PROMPT_COMMAND", false}, {"PS1", false}, {"PSX", false}, {"HOME", false}, {"user", false},
      {"ENV", false}, {"ZDOTDIR", false}, {"LOGNAME", false}, {"SHELL", false}, {"TERM", false},
      {"COLORTERM", false}, {"PWD", false}, {"OLDPWD", false}, {"SHLVL", false}, {"_", false},
      {"TERMINAL", true}, {"HOMEDIR", true}, {"MY_ENV", true},
  };
  return cases;
}

// Values, one per line for the script probes; false: a URL carrying a login.
const std::vector<std::pair<std::string, bool>>& value_cases() {
  // A value is refused when it looks like a URL with a login. That means a scheme that starts with
  // a letter and uses letters, digits, +, . or -, then "://", then an "@" before any "/", "?" or
  // "#". So x_y, 1http and empty schemes pass, and so does an "@" after the path starts.
  static const std::vector<std::pair<std::string, bool>> cases = {
      {"postgres://app:pw@db.example/app", false}, {"https://user@host", false},
      {"HTTP://U:P@H", false}, {"git+ssh://git@example.org:22/x", false},
      {"redis://:pw@cache:6379/0", false}, {"s3.x-y://k@b", false},
      {"https://hooks.example/services/T0/B0", true}, {"http://host/path@x", true},
      {"http://host?u=a@b", true}, {"http://host#a@b", true}, {"mailto:a@b", true},
      {"://u@h", true}, {"1http://u@h", true}, {"a b://u@h", true}, {"x_y://u@h", true},
      {"a://b/c://d@e", true}, {"/usr/bin:/bin", true}, {"user@host", true}, {"", true},
  };
  return cases;
}

TEST(ShellLauncher, NameAndValueFilters) {
  for (const auto& [name, expected] : name_cases()) {
    // The streamed name labels the failing case.
    EXPECT_EQ(is_restorable_env_name(name), expected) << name;
  }
  for (const auto& [value, expected] : value_cases()) {
    EXPECT_EQ(is_restorable_env_value(value), expected) << value;
  }
}

// The integration scripts must refuse exactly what the core refuses: in blacklist mode
// they choose the names to report themselves, so a weaker filter there would print
// secrets into terminal output and recordings.
TEST(ShellLauncher, ScriptFiltersAgreeWithTheCore) {
  test::TempDir dir;
  std::string names_file;
  std::string expected;
  for (const auto& [name, allowed] : name_cases()) {
    // Names are read one per line as words, so the empty name and the name with a space are left
    // out of the script probe.
    if (name.empty() || name.find(' ') != std::string::npos) continue;  // one word per line
    names_file += name + "\n";
    expected += name + "=" + (allowed ? "1" : "0") + "\n";
  }
  std::string values_file;
  for (const auto& [value, allowed] : value_cases()) {
    // The empty value becomes an empty line; the "v" prefix keeps value results apart from name
    // results in the expected text.
    values_file += value + "\n";
    expected += "v" + value + "=" + (allowed ? "1" : "0") + "\n";
  }
  std::ofstream(dir.path() / "names") << names_file;
  std::ofstream(dir.path() / "values") << values_file;
  std::ofstream(dir.path() / "posix.sh") << posix_integration_script();
  std::ofstream(dir.path() / "fish.fish") << fish_integration_script();
  // $1 is the folder passed after the probe's $0 word; the script is sourced quietly and its two
  // checks run on each line.
  const std::string posix_probe =
      ". \"$1/posix.sh\" >/dev/null 2>&1; while IFS= read -r n; do "
      "if __ombrel_env_name_ok \"$n\"; then echo \"$n=1\"; else echo \"$n=0\"; fi; "
      "done < \"$1/names\"; while IFS= read -r v; do "
      "if __ombrel_env_value_ok \"$v\"; then echo \"v$v=1\"; else echo \"v$v=0\"; fi; "
      "done < \"$1/values\"";
  const std::string folder = dir.path().string();
  // bash --norc and zsh -f skip user startup files, so only the sourced script defines the check
  // functions.
  EXPECT_EQ(run({"bash", "--norc", "-c", posix_probe, "probe", folder}), expected) << "bash";
  EXPECT_EQ(run({"zsh", "-f", "-c", posix_probe, "probe", folder}), expected) << "zsh";
  const std::string fish_probe =
      "source $argv[1]/fish.fish; for n in (cat $argv[1]/names); "
      "if __ombrel_env_name_ok $n; echo \"$n=1\"; else; echo \"$n=0\"; end; end; "
      "while read -l v; if __ombrel_env_value_ok \"$v\"; echo \"v$v=1\"; else; echo \"v$v=0\"; "
      "end; end < $argv[1]/values";
  // fish gets the folder as $argv[1]; all three shells must print the same expected text.
  EXPECT_EQ(run({"fish", "--no-config", "-c", fish_probe, folder}), expected) << "fish";
}

TEST(ShellLauncher, NameAndRestoreLimits) {
  std::vector<std::string> names = {"GITHUB_TOKEN", "SSH_AUTH_SOCK", "LD_PRELOAD", "HOME", "1ABC"};
  for (int i = 0; i < 40; ++i) names.push_back("V" + std::to_string(i));
  // The first five names are all refused, so the V names are kept in order up to a cap of 32: V0
  // through V31.
  const auto kept = select_environment_names(names);
  ASSERT_EQ(kept.size(), 32u);
  EXPECT_EQ(kept.front(), "V0");
  EXPECT_EQ(kept.back(), "V31");

  // Name-list mode: in the order of the names, only names that are listed.
  const std::map<std::string, std::string> restore = {
      {"B", "2"}, {"A", "1"}, {"BIG", std::string(8193, 'x')}, {"NUL", std::string("a\0b", 3)},
      {"MAX", std::string(8192, 'm')}, {"GITHUB_TOKEN", "secret"},
      {"DATABASE_URL", "postgres://app:pw@db/app"}};
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // BIG (8193 bytes) and NUL (a zero byte) fail the value limits, GITHUB_TOKEN its name and
  // DATABASE_URL its login URL, which leaves B then A in the listed order.
  EXPECT_EQ(select_restore_entries(false, {"B", "A", "BIG", "NUL", "GITHUB_TOKEN", "DATABASE_URL"},
                                   restore),
            (Entries{{"B", "2"}, {"A", "1"}}));
  // Blacklist mode: ascending name order, filtered, value limits.
  const auto blacklist = select_restore_entries(true, {}, restore);
  ASSERT_EQ(blacklist.size(), 3u);
  EXPECT_EQ(blacklist[0].first, "A");
  EXPECT_EQ(blacklist[1].first, "B");
  EXPECT_EQ(blacklist[2].first, "MAX");

  // The running total skips an entry that would pass 32,768 bytes and goes on.
  std::map<std::string, std::string> totals = {
      {"A1", std::string(8000, 'a')}, {"A2", std::string(8000, 'a')},
      {"A3", std::string(8000, 'a')}, {"A4", std::string(8000, 'a')},
      {"A5", std::string(1000, 'a')}, {"A6", std::string(768, 'a')}};
  // Counting value bytes, 4 × 8000 = 32,000. A5 would make 33,000 and is skipped, while A6's 768
  // brings the total to exactly 32,768 and is kept.
  const auto by_total = select_restore_entries(true, {}, totals);
  ASSERT_EQ(by_total.size(), 5u);
  EXPECT_EQ(by_total.back().first, "A6");

  std::map<std::string, std::string> many;
  for (int i = 0; i < 200; ++i) many["N" + std::to_string(1000 + i)] = "v";
  // 200 distinct names with small values are capped at 128 entries.
  EXPECT_EQ(select_restore_entries(true, {}, many).size(), 128u);
}

TEST(ShellLauncher, QuotedWordsReadTheSameInShAndFish) {
  // The values hold quotes, backslashes, an empty string, expansions and a newline; printf %s
  // echoes each back only if both shells read the quoted word as the same literal.
  const std::vector<std::string> values = {"a'b\\c", "", "$HOME `id` \"q\" \\n", "two\nlines",
                                           "'\\'"};
  for (const auto& value : values) {
    EXPECT_EQ(run({"/bin/sh", "-c", "printf %s " + shell_quote(value)}), value);
    EXPECT_EQ(run({"fish", "--no-config", "-c", "printf %s " + shell_quote(value)}), value);
  }
}

TEST(ShellLauncher, OtherShellsStartPlainlyAndRemoteShellsUseTheirOwnShell) {
  // /bin/echo stands for a shell without integration: it is exec'd with the login word only.
  ShellLauncherRequest request;
  request.shell_path = "/bin/echo";
  request.login_shell = true;
  request.startup_script = "ignored";
  const std::string plain = build_shell_launcher(request);
  // A shell without integration is exec'd with only the login word, so echo prints -l and the
  // startup script is not used.
  EXPECT_EQ(run({"/bin/sh", "-c", plain}), "-l\n");
  // With an empty token and no other input, the remote command takes the shell from $SHELL and
  // falls back to /bin/sh.
  const std::string remote = build_remote_shell_command(std::nullopt, {}, {}, "");
  EXPECT_NE(remote.find("ombrel_shell=${SHELL:-/bin/sh}\n"), std::string::npos);
  // With SHELL set to echo, the remote command also ends by printing -l.
  EXPECT_EQ(run({"/bin/sh", "-c", remote}, {"SHELL=/bin/echo"}), "-l\n");
  EXPECT_TRUE(
      remote.starts_with("exec env OMBREL_SHELL_TOKEN='' /bin/sh -c "
                         "'# __OMBREL_SHELL_INTEGRATION_V1\n"));
}

TEST(ShellWords, Splitting) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  // Inside double quotes a backslash escapes \" and $ but stays before q, and adjacent quoted
  // parts join into one word.
  const std::vector<Case> cases = {
      {"zsh -f", {"zsh", "-f"}},
      {"  a\t b  ", {"a", "b"}},
      {"'a b' \"c d\" e\\ f", {"a b", "c d", "e f"}},
      {"\"x\\\"y\\$z\\q\"", {"x\"y$z\\q"}},
      {"a''b ''", {"ab", ""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto words = split_shell_words(c.text);
    ASSERT_TRUE(words) << c.text;
    EXPECT_EQ(*words, c.words) << c.text;
  }
  // Unclosed quotes and a trailing backslash are errors, not literal text.
  EXPECT_EQ(split_shell_words("echo 'open").error(), "missing closing quote");
  EXPECT_EQ(split_shell_words("echo \"open").error(), "missing closing quote");
  EXPECT_EQ(split_shell_words("trailing\\").error(), "trailing backslash");
}

TEST(ShellLauncher, EnvironmentTokensAreFreshHexAndTravelOutsideTheLaunchersCommandLine) {
  const std::string first = new_environment_token();
  const std::string second = new_environment_token();
  EXPECT_EQ(first.size(), 32U);
  // 32 lowercase hex digits, and two calls must differ.
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
  EXPECT_NE(first, second);

  // Remotely "env" sets it and is replaced by the launcher's shell, whose script lacks it.
  const std::string remote = build_remote_shell_command(std::nullopt, {}, {}, first);
  const std::string env_word = "exec env OMBREL_SHELL_TOKEN='" + first + "' /bin/sh -c '";
  ASSERT_TRUE(remote.starts_with(env_word)) << remote.substr(0, 120);
  // Past the env word the token appears nowhere in the script text handed to sh -c.
  EXPECT_EQ(remote.find(first, env_word.size()), std::string::npos);

  // A shell without our startup files never sees it.
  test::TempDir dir;
  const std::string probe = (dir.path() / "probe-shell").string();
  // The probe shell prints the token or "unset", so "unset" shows the token never reached a shell
  // without the startup files.
  std::ofstream(probe) << "#!/bin/sh\nprintf '%s' \"${OMBREL_SHELL_TOKEN-unset}\"\n";
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  EXPECT_EQ(run({"/bin/sh", "-c", remote}, {"SHELL=" + probe}), "unset");
}

}  // namespace
}  // namespace ombrel::terminal
