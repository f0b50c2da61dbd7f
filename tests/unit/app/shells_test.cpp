#include "app/system_utils/shells.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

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
                        .which_names = std::move(which_names)};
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

TEST_F(FindShells, AnUnreadableOrNonUtf8FileIsSkipped) {
  const fs::path real = make_file("realsh");
  write_shells(real.string() + "\n\xff\n");
  EXPECT_TRUE(find_shells(sources()).empty());
  fs::remove(dir_.path() / "shells");
  EXPECT_TRUE(find_shells(sources()).empty());
}

}  // namespace
}  // namespace ombrel::app
