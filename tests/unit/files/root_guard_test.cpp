/*
 * Checks that removal paths resolve to the target a removal would act on, and that
 * refuse_filesystem_root rejects any path resolving to "/". Resolution follows a symlink only when
 * the path goes through it. A trailing "/" or "/." on a link to the root therefore reaches "/",
 * while the bare link resolves to itself. Two tests then run fs_delete for real inside a temporary
 * directory.
 */
#include "files/root_guard.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/local_file_commands.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel::files {
namespace {

namespace fs = std::filesystem;

// Only the resolution is asked about root spellings: nothing here may ever delete "/".
TEST(RootGuard, EverySpellingOfTheRootIsRefused) {
  test::TempDir temp;
  const fs::path link = temp.path() / "to-root";
  // With a trailing "/" or "/." this link is gone through, so those spellings reach "/".
  fs::create_directory_symlink("/", link);
  const std::vector<std::string> spellings = {"/",
                                              "//",
                                              "/..",
                                              "/./",
                                              "/.",
                                              "/usr/..",
                                              "/usr/../",
                                              link.string() + "/",
                                              link.string() + "/."};
  for (const std::string& path : spellings) {
    SCOPED_TRACE(path);
    EXPECT_EQ(resolve_removal_target(path), "/");
    auto guarded = refuse_filesystem_root(path);
    ASSERT_FALSE(guarded);
    EXPECT_EQ(guarded.error(), "cannot operate on a filesystem root");
  }
}

TEST(RootGuard, OrdinaryPathsResolveToWhatTheRemovalActsOn) {
  test::TempDir temp;
  // The canonical form makes the expected strings match even when the temp path itself passes
  // through a symlink.
  const fs::path base = fs::canonical(temp.path());
  fs::create_directories(base / "x" / "y");
  fs::create_directory_symlink("/", base / "to-root");
  fs::create_directory_symlink(base / "x", base / "to-x");
  struct Case {
    std::string path;
    std::string resolved;
  };
  for (const Case& c : {
           Case{(base / "x" / "..").string(), base.string()},
           Case{(base / "to-root").string(), (base / "to-root").string()},
           Case{(base / "to-x" / "y").string(), (base / "x" / "y").string()},
           Case{(base / "x" / "missing").string(), (base / "x" / "missing").string()},
           Case{(base / "x//y").string(), (base / "x" / "y").string()},
       }) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(resolve_removal_target(c.path), c.resolved);
    EXPECT_TRUE(refuse_filesystem_root(c.path));
  }
  EXPECT_EQ(resolve_removal_target((base / "gone" / "z").string()), std::nullopt);
  EXPECT_EQ(resolve_removal_target(""), std::nullopt);
}

TEST(RootGuard, DeletingALinkToTheRootRemovesOnlyTheLink) {
  test::TempDir temp;
  const fs::path link = temp.path() / "to-root";
  fs::create_directory_symlink("/", link);
  ASSERT_TRUE(fs_delete(link.string()));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link)));
  // Checking /usr confirms that the root's contents were left untouched.
  EXPECT_TRUE(fs::exists("/usr"));
}

TEST(RootGuard, DeleteThroughDotDotRemovesTheFolderItNames) {
  test::TempDir temp;
  const fs::path tree = temp.path() / "tree";
  fs::create_directories(tree / "x");
  { std::ofstream(tree / "file") << "data"; }
  // "x/.." names tree itself, so the whole tree, file included, is removed while its parent stays.
  ASSERT_TRUE(fs_delete((tree / "x" / "..").string()));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(temp.path()));
}

}  // namespace
}  // namespace ombrel::files
