#include "app/system_utils/shells.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "base/child_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::app {
namespace {

namespace fs = std::filesystem;

TEST(ShellName, LastComponentOrTheWholePath) {
  struct Case {
    std::string_view path, name;
  } cases[] = {
      {"/bin/bash", "bash"},
      {"/bin/bash/", "bash"},
      {"/bin/./", "bin"},
      {"zsh", "zsh"},
      {"/", "/"},
      {"/usr/..", "/usr/.."},
      {".", "."},
      {"//", "//"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_name(c.path), c.name) << c.path;
}

TEST(ShellsFile, TrimmedLinesWithoutCommentsOrBlanks) {
  EXPECT_EQ(shells_file_candidates("# comment\n  /bin/sh  \r\n\n \t\n  # indented comment\n"
                                   "/bin/zsh # trailing\n/bin/fish"),
            (std::vector<std::string>{"/bin/sh", "/bin/zsh # trailing", "/bin/fish"}));
}

class FindShells : public ::testing::Test {
 protected:
  fs::path make_file(const std::string& name) {
    const fs::path path = dir_.path() / name;
    std::ofstream(path) << "#!/bin/sh\n";
    return path;
  }
  void write_shells(const std::string& text) { std::ofstream(dir_.path() / "shells") << text; }
  ShellSources sources(std::vector<std::string> which_names = {}) {
    return ShellSources{.shells_file = dir_.path() / "shells",
                        .which_names = std::move(which_names),
                        .login_shell = {}};
  }
  test::TempDir dir_;
};

TEST_F(FindShells, KeepsFileOrderAndSkipsDuplicatesAndMissingPaths) {
  const fs::path real = make_file("realsh");
  fs::create_symlink(real, dir_.path() / "linksh");
  fs::create_symlink(dir_.path() / "gone", dir_.path() / "dangling");
  const std::string d = dir_.path().string();
  write_shells("  " + d + "/realsh\n" + d + "/linksh\n" + d + "/realsh\n" + d + "/dangling\n" + d +
               "/missing\n" + d + "\n");
  const auto shells = find_shells(sources());
  EXPECT_EQ(shells, (std::vector<ShellInfo>{{d + "/realsh", "realsh"},
                                            {d + "/linksh", "linksh"},
                                            {d, dir_.path().filename().string()}}));
}

TEST_F(FindShells, WhichResultsFollowTheFileAndAreNotRepeated) {
  // `sh` is on every machine; its `which` answer is offered after the file's entries, and a
  // name `which` cannot find is skipped.
  const std::string sh = run_child("which", {"sh"})->out;
  const std::string sh_path(sh.substr(0, sh.find('\n')));
  const fs::path real = make_file("first");
  write_shells(real.string() + "\n");
  auto shells = find_shells(sources({"ombrel-no-such-shell", "sh", "sh"}));
  EXPECT_EQ(shells, (std::vector<ShellInfo>{{real.string(), "first"}, {sh_path, "sh"}}));

  write_shells(sh_path + "\n");
  EXPECT_EQ(find_shells(sources({"sh"})), (std::vector<ShellInfo>{{sh_path, "sh"}}));
}

TEST_F(FindShells, TheLoginShellIsMarkedWhereverItIsFound) {
  const fs::path first = make_file("first");
  const fs::path login = make_file("login");
  const fs::path elsewhere = make_file("elsewhere");
  write_shells(first.string() + "\n" + login.string() + "\n");
  auto with_login = [&](const fs::path& shell) {
    ShellSources s = sources();
    s.login_shell = shell.string();
    return find_shells(s);
  };
  EXPECT_EQ(with_login(login),
            (std::vector<ShellInfo>{{first.string(), "first"}, {login.string(), "login", true}}));
  // Not in the file: added after the others, as long as it exists.
  EXPECT_EQ(with_login(elsewhere),
            (std::vector<ShellInfo>{{first.string(), "first"},
                                    {login.string(), "login"},
                                    {elsewhere.string(), "elsewhere", true}}));
  EXPECT_EQ(with_login(dir_.path() / "gone"),
            (std::vector<ShellInfo>{{first.string(), "first"}, {login.string(), "login"}}));
  Json listed = with_login(login);
  EXPECT_EQ(listed.dump(),
            Json::array({{{"path", first.string()}, {"name", "first"}},
                         {{"path", login.string()}, {"name", "login"}, {"login", true}}})
                .dump());
}

TEST_F(FindShells, TheLoginShellComesFromShellThenThePasswordDatabase) {
  const char* saved = std::getenv("SHELL");
  const std::string before = saved ? saved : "";
  ::setenv("SHELL", "/opt/ombrel-test/fish", 1);
  EXPECT_EQ(user_login_shell(), "/opt/ombrel-test/fish");
  ::unsetenv("SHELL");
  const passwd* entry = ::getpwuid(::getuid());
  const std::string expected =
      entry && entry->pw_shell && *entry->pw_shell ? entry->pw_shell : "/bin/bash";
  EXPECT_EQ(user_login_shell(), expected);
  if (saved) ::setenv("SHELL", before.c_str(), 1);
}

TEST_F(FindShells, AnUnreadableOrNonUtf8FileIsSkipped) {
  const fs::path real = make_file("realsh");
  write_shells(real.string() + "\n\xff\n");
  EXPECT_TRUE(find_shells(sources()).empty());
  fs::remove(dir_.path() / "shells");
  EXPECT_TRUE(find_shells(sources()).empty());
}

}  // namespace
}  // namespace ombrel::app
