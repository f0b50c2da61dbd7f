/*
 * Tests Identity, the kind, size, modification seconds and total nanoseconds of an entry. It
 * covers field-by-field equality, reading an identity with a local stat, and mapping remote SFTP
 * attributes. It also covers recheck_local_entry, which walks a relative path under a root and
 * compares each component with an inventory taken earlier. The RecheckTest fixture builds
 * root/a/b/f and records the identities of a, a/b and a/b/f. Each test then changes the tree
 * before rechecking and expects either success or an error naming the first changed path.
 */
#include "sync/entry_identity.hpp"

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.hpp"

namespace ombrel::sync {
namespace {

namespace fs = std::filesystem;

// UTIME_OMIT leaves the access time untouched, and AT_SYMLINK_NOFOLLOW sets a link's own time
// instead of its target's.
void set_mtime(const fs::path& path, std::time_t seconds, long nanos) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// stat_local_entry returns an error for a failed stat and an empty optional for a missing entry.
// observe records a failure for either and returns a default Identity so the test can go on.
Identity observe(const fs::path& path) {
  auto read = stat_local_entry(path.string());
  EXPECT_TRUE(read.has_value() && read->has_value()) << path;
  return read && *read ? **read : Identity{};
}

TEST(EntryIdentityTest, IdentitiesAreEqualOnlyWhenEveryFieldIs) {
  // The last field is the time in total nanoseconds, here 10 s plus 1 ns, alongside the whole
  // seconds.
  const Identity base{"file", 4, 10, 10'000'000'001};
  EXPECT_TRUE(identity_equal(base, base));
  EXPECT_FALSE(identity_equal(base, Identity{"file", 4, 10, 10'000'000'002}));
  EXPECT_FALSE(identity_equal(base, Identity{"file", 5, 10, 10'000'000'001}));
  EXPECT_FALSE(identity_equal(base, Identity{"symlink", 4, 10, 10'000'000'001}));
  // An absent time on one side differs from a present one, while two absent times are equal.
  EXPECT_FALSE(identity_equal(base, Identity{"file", 4, std::nullopt, 10'000'000'001}));
  EXPECT_TRUE(identity_equal(Identity{"file", 4, std::nullopt, std::nullopt},
                             Identity{"file", 4, std::nullopt, std::nullopt}));
}

TEST(EntryIdentityTest, LocalReadsKeepNanosecondsAndDropTimesBefore1970) {
  test::TempDir dir;
  const fs::path file = dir.path() / "f";
  std::ofstream(file) << "abc";
  set_mtime(file, 1'700'000'000, 123'456'789);
  EXPECT_TRUE(
      identity_equal(observe(file), Identity{"file", 3, 1'700'000'000, 1'700'000'000'123'456'789}));
  // A time before 1970 drops both time fields, and two such reads still compare equal.
  set_mtime(file, -5, 0);
  const Identity old = observe(file);
  EXPECT_EQ(old.modified, std::nullopt);
  EXPECT_EQ(old.modified_nanos, std::nullopt);
  EXPECT_TRUE(identity_equal(old, observe(file)));

  fs::create_directory(dir.path() / "d");
  // A folder's size always reads as 0, whatever stat reports.
  EXPECT_EQ(observe(dir.path() / "d").size, 0u);
  // The link to "d" is read as a link, not followed to the folder.
  fs::create_symlink("d", dir.path() / "l");
  EXPECT_EQ(observe(dir.path() / "l").kind, "symlink");
  ASSERT_EQ(::mkfifo((dir.path() / "p").c_str(), 0600), 0);
  EXPECT_EQ(observe(dir.path() / "p").kind, "other");

  // A missing entry is a success holding nothing, while stat failing through a file is an error
  // with the system text and number.
  auto missing = stat_local_entry((dir.path() / "none").string());
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  auto through_file = stat_local_entry((file / "x").string());
  ASSERT_FALSE(through_file.has_value());
  EXPECT_EQ(through_file.error(), (file / "x").string() + ": Not a directory (os error 20)");
}

TEST(EntryIdentityTest, RemoteAttributesMapToKindSizeAndSeconds) {
  // With no permissions flag the kind defaults to file, and with no time flag both time fields
  // stay empty.
  sftp::Attributes bare;
  bare.flags = sftp::kAttrSize;
  bare.size = 42;
  EXPECT_EQ(remote_identity(bare), (Identity{"file", 42, std::nullopt, std::nullopt}));

  sftp::Attributes folder = sftp::Attributes::only_permissions(040755);
  folder.flags |= sftp::kAttrSize | sftp::kAttrAcModTime;
  folder.size = 4096;
  folder.mtime = 77;
  // The folder's 4096 bytes are reported as 0, and the attribute seconds fill only the seconds
  // field.
  EXPECT_EQ(remote_identity(folder), (Identity{"dir", 0, 77, std::nullopt}));

  sftp::Attributes link = sftp::Attributes::only_permissions(0120777);
  EXPECT_EQ(remote_identity(link).kind, "symlink");
  // A FIFO, a socket and the devices are "other" by the whole type field: a socket and a
  // block device carry the folder's bit.
  for (std::uint32_t mode : {010644u, 0140755u, 0060660u, 0020620u}) {
    sftp::Attributes special = sftp::Attributes::only_permissions(mode);
    special.flags |= sftp::kAttrSize;
    special.size = 3;
    EXPECT_EQ(remote_identity(special), (Identity{"other", 3, std::nullopt, std::nullopt}))
        << std::oct << mode;
  }
}

class RecheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "a" / "b");
    std::ofstream(root_ / "a" / "b" / "f") << "data";
    set_mtime(root_ / "a" / "b" / "f", 1'700'000'000, 5);
    // The inventory is taken after the file's time is set, so it matches the tree exactly as
    // built.
    for (const char* path : {"a", "a/b", "a/b/f"}) expected_[path] = observe(root_ / path);
  }

  Result<void> recheck(std::string_view relative) {
    return recheck_local_entry(root_.string(), relative, expected_);
  }

  test::TempDir dir_;
  fs::path root_ = dir_.path() / "root";
  Inventory expected_;
};

// The folder a gets a new time and a new entry, yet the check of a/b/f passes because a folder's
// time is not held against it.
TEST_F(RecheckTest, UnchangedPathsPassAndAFolderMayChangeItsTime) {
  EXPECT_TRUE(recheck("a/b/f").has_value());
  set_mtime(root_ / "a", 1, 0);
  std::ofstream(root_ / "a" / "new") << "x";
  EXPECT_TRUE(recheck("a/b/f").has_value());
}

TEST_F(RecheckTest, OneNanosecondOnTheFileFailsWithItsFullPath) {
  // A single nanosecond of difference is enough, and the error names the full path of the file.
  set_mtime(root_ / "a" / "b" / "f", 1'700'000'000, 6);
  EXPECT_EQ(recheck("a/b/f").error(),
            std::string(kPathChangedDuringSync) + (root_ / "a" / "b" / "f").string());
}

TEST_F(RecheckTest, AFolderReplacedByAFileNamesThatComponent) {
  // The first component that differs, a/b, is reported rather than the file below it.
  fs::remove_all(root_ / "a" / "b");
  std::ofstream(root_ / "a" / "b") << "now a file";
  EXPECT_EQ(recheck("a/b/f").error(),
            std::string(kPathChangedDuringSync) + (root_ / "a" / "b").string());
}

TEST_F(RecheckTest, APathTheComparisonDidNotSeeMustStillBeAbsent) {
  // Absent then and now: success without reading below it.
  EXPECT_TRUE(recheck("a/new/deeper/x").has_value());
  fs::create_directory(root_ / "a" / "new");
  EXPECT_EQ(recheck("a/new/deeper/x").error(),
            std::string(kPathChangedDuringSync) + (root_ / "a" / "new").string());
  // Seen then, gone now.
  fs::remove(root_ / "a" / "b" / "f");
  EXPECT_EQ(recheck("a/b/f").error(),
            std::string(kPathChangedDuringSync) + (root_ / "a" / "b" / "f").string());
}

TEST_F(RecheckTest, ARootThatIsNoLongerARealFolderFails) {
  // A root replaced by a symbolic link fails even though the link leads to the same tree. A root
  // that is gone fails the same way.
  fs::rename(root_, dir_.path() / "moved");
  fs::create_directory_symlink(dir_.path() / "moved", root_);
  EXPECT_EQ(recheck("a/b/f").error(), std::string(kSyncRootChanged) + root_.string());
  fs::remove(root_);
  EXPECT_EQ(recheck("a").error(), std::string(kSyncRootChanged) + root_.string());
}

}  // namespace
}  // namespace ombrel::sync
