// The small services the transfer workers share: which recorded source still counts as the
// same content, which times and modes a remote SETSTAT carries, and the partial names.

#include <gtest/gtest.h>

#include "transfers/partial_names.hpp"
#include "transfers/source_identity.hpp"
#include "transfers/transfer_metadata.hpp"

namespace ombrel::transfers {
namespace {

// Each case passes its recorded and current identities as size, total nanoseconds, then seconds.
// When both sides carry nanoseconds they decide alone, so 7 against 7 counts as unchanged even
// though the seconds differ (0 against 9).
TEST(SourceUnchangedTest, SizesThenNanosecondsThenSeconds) {
  struct Case {
    const char* name;
    SourceIdentity recorded;
    SourceIdentity current;
    bool unchanged;
  };
  const Case cases[] = {
      {"other size", {10, 5, 1}, {11, 5, 1}, false},
      {"nanoseconds differ under equal seconds",
       {10, 1'000'000'001, 1},
       {10, 1'000'000'002, 1},
       false},
      {"nanoseconds equal", {10, 7, 0}, {10, 7, 9}, true},
      {"seconds decide without nanoseconds", {10, std::nullopt, 1}, {10, 5, 2}, false},
      {"seconds equal", {10, std::nullopt, 1}, {10, std::nullopt, 1}, true},
      {"a side without times", {10, std::nullopt, std::nullopt}, {10, 5, 5}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(source_unchanged(c.recorded, c.current), c.unchanged) << c.name;
  }
}

TEST(SourceIdentityTest, TimesBeforeTheEpochAreAbsent) {
  struct stat status {};
  status.st_size = 3;
  // A modification time before 1970 leaves both time fields empty. The size is still kept.
  status.st_mtim = {-5, 0};
  EXPECT_EQ(source_identity_of(status), (SourceIdentity{3, std::nullopt, std::nullopt}));
  // 12 seconds and 34 nanoseconds give a total of 12 * 1'000'000'000 + 34 = 12'000'000'034.
  status.st_mtim = {12, 34};
  EXPECT_EQ(source_identity_of(status), (SourceIdentity{3, 12'000'000'034, 12}));
}

TEST(RemoteMetadataTest, VersionThreeCarriesBothTimesOrNeither) {
  struct stat status {};
  // 0104755 is a regular-file type bit plus set-uid plus 0755. Only the 0755 is expected to
  // survive.
  status.st_mode = 0104755;
  status.st_atim = {2000, 0};
  status.st_mtim = {1000, 0};
  auto both = remote_metadata_attributes(status, {true, true, false});
  EXPECT_EQ(both.flags, sftp::kAttrAcModTime | sftp::kAttrPermissions);
  EXPECT_EQ(both.mtime, 1000u);
  EXPECT_EQ(both.atime, 2000u);
  EXPECT_EQ(both.permissions, 0755u);  // no set-uid bit travels with a copy

  status.st_atim = {-1, 0};  // an access time before 1970 drops the modification time too
  EXPECT_EQ(remote_metadata_attributes(status, {true, false, false}).flags, 0u);
  status.st_atim = {2000, 0};
  // A modification time of 2^32 is too large for the 32-bit time fields, so both times are dropped
  // and only the permissions remain.
  status.st_mtim = {std::int64_t{1} << 32, 0};
  EXPECT_EQ(remote_metadata_attributes(status, {true, true, false}).flags, sftp::kAttrPermissions);
  EXPECT_EQ(remote_metadata_attributes(status, {false, false, true}).flags, 0u);
}

// A partial name is the target path, then a dot, the owner token, and ".ombrel-part". The match is
// case-sensitive, and the suffix must end the name.
TEST(PartialNamesTest, OwnerTokenAndSuffixes) {
  TransferEntry entry;
  entry.owner.set("T");
  EXPECT_EQ(partial_file_name(entry, "/data/file.txt"), "/data/file.txt.T.ombrel-part");
  EXPECT_EQ(backup_file_name("/data/file.txt"), "/data/file.txt.ombrel-bak");
  EXPECT_TRUE(is_partial_name("a.T.ombrel-part"));
  EXPECT_FALSE(is_partial_name("a.T.OMBREL-PART"));
  EXPECT_FALSE(is_partial_name("a.ombrel-part.txt"));
}

TEST(PartialNamesTest, ANameTooLongForTheSuffixGivesWayToItsDigest) {
  TransferEntry entry;
  const std::string owner = "0f1e2d3c-4b5a-4968-8776-655443322110";
  entry.owner.set(owner);
  const std::string suffix = "." + owner + ".ombrel-part";
  // With this length the partial name is exactly kLongestName, so it still takes the plain form.
  const std::string fits(kLongestName - suffix.size(), 'a');
  EXPECT_EQ(partial_file_name(entry, "/d/" + fits), "/d/" + fits + suffix);
  // The backup suffix is much shorter than the partial suffix, so one more character still gives a
  // plain backup name.
  EXPECT_EQ(backup_file_name(fits + "a"), fits + "a.ombrel-bak");

  const std::string longest(kLongestName, 'a');
  // One character past the limit forces the digest form of the name. It must still end in the full
  // suffix.
  const std::string longer = fits + "b";
  const std::string partial = partial_file_name(entry, "/d/" + longer);
  const std::string name = partial.substr(3);
  EXPECT_TRUE(partial.starts_with("/d/")) << partial;
  EXPECT_LE(name.size(), kLongestName);
  EXPECT_TRUE(name.ends_with(suffix)) << name;
  EXPECT_TRUE(is_partial_name(name));
  // The same target gives the same name, so a resume finds its partial; another gives another.
  EXPECT_EQ(partial_file_name(entry, "/d/" + longer), partial);
  EXPECT_NE(partial_file_name(entry, "/d/" + fits + "c"), partial);
  // Only the last component feeds the name, so another directory gives the same component.
  EXPECT_EQ(partial_file_name(entry, "/e/" + longer).substr(3), name);
  // Without a directory the result is just the bare name.
  EXPECT_EQ(partial_file_name(entry, longer), name);
  const std::string backup = backup_file_name("/d/" + longest);
  // The backup name is shortened to fit as well. The 3 strips the "/d/" prefix.
  EXPECT_LE(backup.size() - 3, kLongestName);
  EXPECT_TRUE(backup.ends_with(".ombrel-bak")) << backup;
}

}  // namespace
}  // namespace ombrel::transfers
