/*
 * Tests recheck_local_rule_path, which returns either an error string or an optional entry. It
 * gives the entry when the path exists, an empty optional when any part of the path is missing,
 * and an error when the root or a folder on the way is no longer a folder. Errors name the
 * offending full path after kSyncRootChanged for the root or kPathChangedDuringSync for a folder
 * below it.
 */
#include "sync/rule_run/rule_verify.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "sync/entry_identity.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/sync/rules/rule_test_support.hpp"

namespace ombrel::sync {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

TEST(RecheckRulePathTest, ReadsTheEntryAfterCheckingTheRootAndEveryFolderOnTheWay) {
  test::TempDir dir;
  const std::string root = (dir.path() / "root").string();
  write_file(dir.path() / "root/a/b/file.txt", "12345");
  write_file(dir.path() / "root/plain", "x");
  // The relative target makes root/link point at the folder root/a.
  fs::create_symlink("a", dir.path() / "root/link");

  auto found = recheck_local_rule_path(root, "a/b/file.txt");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->kind, "file");
  // The size is the 5 bytes written as "12345".
  EXPECT_EQ((*found)->size, 5u);

  auto folder = recheck_local_rule_path(root, "a/b");
  ASSERT_TRUE(folder && folder->has_value());
  EXPECT_EQ((*folder)->kind, "dir");

  // A missing leaf and a missing middle folder both read as absent, not as an error.
  for (const char* path : {"a/none", "gone/deeper/file"}) {
    SCOPED_TRACE(path);
    auto missing = recheck_local_rule_path(root, path);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_FALSE(missing->has_value());
  }

  auto link = recheck_local_rule_path(root, "link");
  ASSERT_TRUE(link && link->has_value());
  EXPECT_EQ((*link)->kind, "symlink") << "the last component is not followed";

  // Here a folder on the way is a regular file. The error carries the full path of that component,
  // not of the requested entry.
  EXPECT_EQ(recheck_local_rule_path(root, "plain/inner").error(),
            std::string(kPathChangedDuringSync) + root + "/plain");
  EXPECT_EQ(recheck_local_rule_path(root, "link/b").error(),
            std::string(kPathChangedDuringSync) + root + "/link")
      << "a folder replaced by a link";
  // The root itself being a file, or being absent, is reported with the root prefix.
  EXPECT_EQ(recheck_local_rule_path(root + "/plain", "x").error(),
            std::string(kSyncRootChanged) + root + "/plain");
  EXPECT_EQ(recheck_local_rule_path(root + "/none", "x").error(),
            std::string(kSyncRootChanged) + root + "/none");
}

}  // namespace
}  // namespace ombrel::sync
