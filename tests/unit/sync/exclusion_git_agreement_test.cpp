// The brace-free part of the exclusion syntax against git's own reading of the same lines:
// random pattern lists over a small tree on disk, each path judged the way a scan judges it
// (an excluded folder hides everything below it) and by `git check-ignore --no-index`.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sync/exclusion_rules.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::sync {
namespace {

namespace fs = std::filesystem;

// is_dir tells the matcher whether a path is a folder, while git learns this from the tree on
// disk.
struct TreeEntry {
  std::string path;
  bool is_dir;
};

// Folders a, ab (and a/a, a/ab ...) hold four names each; the rest are files.
std::vector<TreeEntry> make_tree(const fs::path& root) {
  // With a and ab as folders at depths 1 and 2, there are 4 entries at depth 1, 2×4 at depth 2 and
  // 4×4 at depth 3, 28 in all.
  const std::vector<std::string> names = {"a", "b", "ab", "ba.x"};
  std::vector<TreeEntry> entries;
  std::vector<std::string> level = {""};
  for (int depth = 1; depth <= 3; ++depth) {
    std::vector<std::string> folders;
    for (const std::string& parent : level) {
      for (const std::string& name : names) {
        const std::string path = parent.empty() ? name : parent + "/" + name;
        // Nothing at depth 3 is a folder, so the tree stops there.
        const bool is_dir = depth < 3 && (name == "a" || name == "ab");
        entries.push_back({path, is_dir});
        if (is_dir) {
          fs::create_directory(root / path);
          folders.push_back(path);
        } else {
          std::ofstream(root / path) << "x";
        }
      }
    }
    level = folders;
  }
  return entries;
}

// A leading "!", a leading "/" and a trailing "/" each appear on one line in four. Between them
// come one to three components joined by "/".
std::string random_line(std::mt19937& random) {
  static const std::vector<std::string> parts = {"a",  "b",  "ab", "*",  "?",   "[ab]",  "[!a]",
                                                 "**", "a*", "*b", "b?", "*.x", "[a-b]*"};
  std::uniform_int_distribution<int> count(1, 3);
  std::uniform_int_distribution<std::size_t> part(0, parts.size() - 1);
  std::uniform_int_distribution<int> coin(0, 3);
  std::string line;
  if (coin(random) == 0) line += "!";
  if (coin(random) == 0) line += "/";
  const int components = count(random);
  for (int i = 0; i < components; ++i) {
    if (i > 0) line += "/";
    line += parts[part(random)];
  }
  if (coin(random) == 0) line += "/";
  return line;
}

// path → ignored, from git's verbose lines ("source:line:pattern<TAB>path"; "::<TAB>path"
// when nothing matched); a matching negated pattern means not ignored.
std::map<std::string, bool> ask_git(const fs::path& root, const std::vector<TreeEntry>& tree) {
  {
    // The block closes the file so git reads a complete list. The .paths and .gitignore files sit
    // in the root but are never among the judged paths.
    std::ofstream list(root / ".paths");
    for (const TreeEntry& entry : tree) list << entry.path << "\n";
  }
  // -n prints a line even for paths that match nothing, and -v adds the deciding pattern, so every
  // path gets a verdict. Turning quotePath off keeps names as given.
  const std::string command = "cd '" + root.string() +
                              "' && git -c core.quotePath=false check-ignore --no-index -v -n "
                              "--stdin < .paths";
  std::map<std::string, bool> verdicts;
  FILE* pipe = ::popen(command.c_str(), "r");
  // If the pipe fails, the empty map then fails the size check in the test.
  if (pipe == nullptr) return verdicts;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    if (line.ends_with('\n')) line.pop_back();
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string source = line.substr(0, tab);
    // The pattern follows the second colon. For "::" it is empty, which means nothing matched and
    // the path is kept.
    const std::size_t second_colon = source.find(':', source.find(':') + 1);
    const std::string pattern = source.substr(second_colon + 1);
    verdicts[line.substr(tab + 1)] = !pattern.empty() && !pattern.starts_with('!');
  }
  ::pclose(pipe);
  return verdicts;
}

bool excluded_by_walk(const ExclusionMatcher& matcher, const TreeEntry& entry) {
  // Each ancestor is checked as a folder, nearest first, before the entry itself. For a/ab/b that
  // means a/ab, then a, then a/ab/b.
  for (std::string_view parent = parent_path(entry.path); !parent.empty();
       parent = parent_path(parent)) {
    if (matcher.is_excluded(parent, true)) return true;
  }
  return matcher.is_excluded(entry.path, entry.is_dir);
}

TEST(ExclusionGitAgreementTest, RandomListsDecideLikeGit) {
  test::TempDir dir;
  const fs::path root = dir.path();
  // check-ignore is run inside this freshly made repository.
  ASSERT_EQ(std::system(("git init -q '" + root.string() + "'").c_str()), 0);
  const std::vector<TreeEntry> tree = make_tree(root);
  // The fixed seed makes every run draw the same 150 lists.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> line_count(1, 3);
  int excluded = 0;
  int kept = 0;
  for (int round = 0; round < 150; ++round) {
    std::vector<std::string> lines;
    const int count = line_count(random);
    for (int i = 0; i < count; ++i) lines.push_back(random_line(random));
    {
      std::ofstream ignore(root / ".gitignore");
      for (const std::string& line : lines) ignore << line << "\n";
    }
    auto matcher = build_exclusion_matcher(lines);
    ASSERT_TRUE(matcher.has_value()) << lines.front();
    const std::map<std::string, bool> git = ask_git(root, tree);
    // git.at below would throw on a missing path, so the counts must agree first.
    ASSERT_EQ(git.size(), tree.size()) << "git check-ignore gave no verdict for some paths";
    for (const TreeEntry& entry : tree) {
      std::string list;
      for (const std::string& line : lines) list += line + " | ";
      // The message lists every line with the path and its kind, enough to rebuild a disagreement
      // by hand.
      EXPECT_EQ(excluded_by_walk(*matcher, entry), git.at(entry.path))
          << list << entry.path << (entry.is_dir ? " (dir)" : "");
      (git.at(entry.path) ? excluded : kept) += 1;
    }
  }
  // Both answers came often enough for the agreement to mean something.
  EXPECT_GT(excluded, 1000);
  // 150 rounds of 28 paths give 4,200 verdicts, and each answer must come more than 1,000 times.
  EXPECT_GT(kept, 1000);
}

}  // namespace
}  // namespace ombrel::sync
