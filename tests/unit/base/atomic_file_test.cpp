/*
 * Tests write_file_atomically, which writes to a temporary sibling (by default the target path
 * plus ".tmp") and renames it over the target. A failure reports the stage it happened in and
 * removes the temporary. ensure_directory is tested here as well for the modes of the folders it
 * creates.
 */
#include "base/atomic_file.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/app_paths.hpp"
#include "base/file_read.hpp"
#include "tests/support/file_size_limit.hpp"
#include "tests/support/temp_dir.hpp"

namespace ombrel {
namespace {

// Keeps the setuid, setgid and sticky bits along with the permission bits, so any extra bit shows
// up.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the umask for one test and restores it.
class ScopedUmask {
 public:
  // umask returns the previous mask, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(AtomicFile, ReplacesTheTargetWithExactlyTheGivenMode) {
  // A zero umask means every bit on the result comes from the mode argument alone.
  const ScopedUmask open_umask(0);
  test::TempDir dir;
  const auto target = dir.path() / "state.json";
  ASSERT_TRUE(write_file_atomically(target, "one", kPrivateFileMode).has_value());
  EXPECT_EQ(mode_of(target), 0600u);
  // A temporary file an older run left behind, readable by all, does not pass its mode on.
  std::ofstream(dir.path() / "state.json.tmp") << "stale";
  std::filesystem::permissions(dir.path() / "state.json.tmp", std::filesystem::perms::all);
  ASSERT_TRUE(write_file_atomically(target, "two", kPrivateFileMode).has_value());
  EXPECT_EQ(*read_whole_file(target), "two");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "state.json.tmp"));
  ASSERT_TRUE(write_file_atomically(target, "three", 0644).has_value());
  EXPECT_EQ(mode_of(target), 0644u);
}

// Renaming a file over a non-empty directory fails. The temporary must then be gone and the
// directory untouched.
TEST(AtomicFile, AFailedRenameKeepsTheTargetAndRemovesTheTemporary) {
  test::TempDir dir;
  const auto target = dir.path() / "taken";
  std::filesystem::create_directory(target);
  std::filesystem::create_directory(target / "inside");  // a non-empty directory cannot be replaced
  auto result = write_file_atomically(target, "x", kPrivateFileMode, dir.path() / "taken.tmp");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, AtomicWriteStage::kRename);
  EXPECT_FALSE(result.error().reason.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "taken.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
}

// A temporary path inside a missing directory fails before the target is touched, so no target is
// created.
TEST(AtomicFile, AFailedCreateNamesItsStage) {
  test::TempDir dir;
  auto result = write_file_atomically(dir.path() / "t", "x", kPrivateFileMode,
                                      dir.path() / "missing" / "t.tmp");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, AtomicWriteStage::kWriteTemporary);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "t"));
}

// A write cut short (here by a file-size limit, as a full disk would) removes the empty
// temporary file it created and leaves the target as it was.
TEST(AtomicFile, AFailedWriteRemovesTheTemporary) {
  test::TempDir dir;
  const auto target = dir.path() / "state.json";
  ASSERT_TRUE(write_file_atomically(target, "old", kPrivateFileMode).has_value());
  // The lambda scope lifts the size limit before the target is read back.
  const auto result = [&] {
    const test::ScopedFileSizeLimit limit(2);
    return write_file_atomically(target, "a longer text", kPrivateFileMode);
  }();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, AtomicWriteStage::kWriteTemporary);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "state.json.tmp"));
  EXPECT_EQ(*read_whole_file(target), "old");
}

// With umask 0 and a world-writable parent, each missing folder is still created 0700, and
// existing folders keep their mode. A second call on the same path succeeds, and a regular file in
// the way yields the system's error text.
TEST(AppPaths, CreatedFoldersArePrivateWhateverTheUmask) {
  const ScopedUmask open_umask(0);
  test::TempDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const auto nested = dir.path() / "share" / "app";
  ASSERT_TRUE(ensure_directory(nested));
  EXPECT_EQ(mode_of(dir.path() / "share"), 0700u);
  EXPECT_EQ(mode_of(nested), 0700u);
  EXPECT_EQ(mode_of(dir.path()), 0777u);  // an existing folder keeps its mode
  EXPECT_TRUE(ensure_directory(nested));

  std::ofstream(dir.path() / "file") << "x";
  EXPECT_EQ(ensure_directory(dir.path() / "file").error(),
            "failed to create " + (dir.path() / "file").string() + ": Not a directory");
}

}  // namespace
}  // namespace ombrel
