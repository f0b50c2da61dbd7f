#include "base/atomic_file.hpp"

#include <gtest/gtest.h>

#include "base/file_read.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel {
namespace {

TEST(AtomicFile, ReplacesTheTargetAndLeavesNoTemporary) {
  test::TempDir dir;
  const auto target = dir.path() / "state.json";
  ASSERT_TRUE(write_file_atomically(target, "one").has_value());
  ASSERT_TRUE(write_file_atomically(target, "two").has_value());
  EXPECT_EQ(*read_whole_file(target), "two");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "state.json.tmp"));
}

TEST(AtomicFile, AFailedRenameKeepsTheTargetAndRemovesTheTemporary) {
  test::TempDir dir;
  const auto target = dir.path() / "taken";
  std::filesystem::create_directory(target);
  std::filesystem::create_directory(target / "inside");  // a non-empty directory cannot be replaced
  auto result = write_file_atomically(target, "x", dir.path() / "taken.tmp");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, AtomicWriteStage::kRename);
  EXPECT_FALSE(result.error().reason.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "taken.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
}

TEST(AtomicFile, AFailedWriteNamesItsStage) {
  test::TempDir dir;
  auto result = write_file_atomically(dir.path() / "t", "x", dir.path() / "missing" / "t.tmp");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, AtomicWriteStage::kWriteTemporary);
}

}  // namespace
}  // namespace ombrel
