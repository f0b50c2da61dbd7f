// Remote attributes as listing rows, listing paths and names, paths given back as bytes, and
// the short form of SFTP failures.

#include "sftp/file_entry.hpp"

#include <gtest/gtest.h>

#include "sftp/listing_name.hpp"
#include "sftp/remote_path_argument.hpp"
#include "sftp/sftp_session.hpp"

namespace ombrel::sftp {
namespace {

// With every flag set, each field appears. The permissions string holds only the nine rwx
// characters, so the set-user-id bit of 0104755 disappears, and owner and group come out as
// decimal strings. With no flags, only name, path, kind "file" and size 0 remain.
TEST(FileEntry, ConversionKeepsOnlyWhatIsKnown) {
  Attributes full;
  full.flags = kAttrSize | kAttrUidGid | kAttrPermissions | kAttrAcModTime;
  full.size = 42;
  full.uid = 0;
  full.gid = 27;
  full.permissions = 0104755;  // set-user-id: not shown
  full.mtime = 1700000000;
  EXPECT_EQ(file_entry_json(remote_entry_to_file_entry("a", "/x/a", full)).dump(),
            R"({"name":"a","path":"/x/a","kind":"file","size":42,"modified":1700000000,)"
            R"("permissions":"rwxr-xr-x","owner":"0","group":"27"})");
  EXPECT_EQ(file_entry_json(remote_entry_to_file_entry("b", "b", Attributes{})).dump(),
            R"({"name":"b","path":"b","kind":"file","size":0})");

  struct Kind {
    std::uint32_t mode;
    const char* kind;
    const char* permissions;
  };
  // The kind comes from the file-type bits: 040000 gives dir, 0120000 gives symlink, and every
  // other type, including none, is listed as file. The permissions come from the low nine bits
  // only, so 01007 shows ------rwx.
  const Kind kinds[] = {{040700, "dir", "rwx------"},  {0120777, "symlink", "rwxrwxrwx"},
                        {010644, "file", "rw-r--r--"}, {0140000, "file", "---------"},
                        {020620, "file", "rw--w----"}, {01000 | 07, "file", "------rwx"}};
  for (const auto& k : kinds) {
    const auto entry = remote_entry_to_file_entry("n", "n", Attributes::only_permissions(k.mode));
    EXPECT_EQ(entry.kind, k.kind) << std::oct << k.mode;
    EXPECT_EQ(entry.permissions, k.permissions) << std::oct << k.mode;
  }
}

// Joins with a single slash unless the folder already ends in one; an empty folder gives the bare
// name.
TEST(FileEntry, ListingPaths) {
  EXPECT_EQ(join_listing_path("/srv", "a"), "/srv/a");
  EXPECT_EQ(join_listing_path("/srv/", "a"), "/srv/a");
  EXPECT_EQ(join_listing_path("/", "etc"), "/etc");
  EXPECT_EQ(join_listing_path("", "a"), "a");
  EXPECT_EQ(join_listing_path("a//", "b"), "a//b");  // never normalised
}

TEST(FileEntry, NamesThatAreNotUtf8ShowReplacedAndKeepTheirBytes) {
  // Nine bytes: "/srv/caf" followed by the single byte 0xe9, which is not valid UTF-8 on its own.
  const std::string path("/srv/caf\xe9", 9);
  const Json json = file_entry_json(remote_entry_to_file_entry("caf\xe9", path, Attributes{}));
  // The shown name and path have the invalid byte replaced by U+FFFD (EF BF BD), while rawPath
  // keeps the path's nine original bytes as numbers; a valid UTF-8 name gets no rawPath.
  EXPECT_EQ(json["name"], "caf\xef\xbf\xbd");
  EXPECT_EQ(json["path"], "/srv/caf\xef\xbf\xbd");
  EXPECT_EQ(json["rawPath"], Json::parse("[47,115,114,118,47,99,97,102,233]"));
  EXPECT_FALSE(file_entry_json(remote_entry_to_file_entry("é", "/srv/é", {})).contains("rawPath"));
}

// Only "." and ".." are self-or-parent. An empty name, a NUL byte anywhere or any slash makes a
// name unsafe, so "..\0" is unsafe rather than a parent. Backslashes and bytes that are not UTF-8
// still make a child.
TEST(ListedName, OnlyNamesThatStayBelowTheirFolderAreChildren) {
  using enum ListedName;
  struct Case {
    std::string_view name;
    ListedName verdict;
    std::string_view reason;
  };
  const Case cases[] = {
      {"a", kChild, ""},
      {".hidden", kChild, ""},
      {"...", kChild, ""},
      {"a b", kChild, ""},
      {"a\\b", kChild, ""},  // a separator elsewhere, not on the server
      {"\xff\xfe", kChild, ""},
      {".", kSelfOrParent, ""},
      {"..", kSelfOrParent, ""},
      {"", kUnsafe, "remote name is empty"},
      {std::string_view("..\0", 3), kUnsafe, "remote name holds a NUL byte"},
      {std::string_view("a.txt\0x", 7), kUnsafe, "remote name holds a NUL byte"},
      {std::string_view("\0", 1), kUnsafe, "remote name holds a NUL byte"},
      {"../etc", kUnsafe, "remote name holds \"/\""},
      {"a/b", kUnsafe, "remote name holds \"/\""},
      {"/", kUnsafe, "remote name holds \"/\""},
  };
  for (const auto& c : cases) {
    const std::string shown = "\"" + std::string(c.name) + "\"";
    EXPECT_EQ(judge_listed_name(c.name), c.verdict) << shown;
    if (c.verdict == kUnsafe) {
      EXPECT_EQ(unsafe_name_reason(c.name), c.reason) << shown;
    }
  }
}

// When raw bytes are given they replace the text path entirely, so the text is ignored and
// "/x\xff" is used; a NUL byte in either the bytes or the text is refused.
TEST(AddressedRemotePath, RawBytesReplaceTheTextAndNulIsRefused) {
  EXPECT_EQ(addressed_remote_path("/srv/a", std::nullopt).value(), "/srv/a");
  EXPECT_EQ(
      addressed_remote_path("/srv/\xef\xbf\xbd", std::vector<std::uint8_t>{'/', 'x', 0xff}).value(),
      "/x\xff");
  EXPECT_EQ(addressed_remote_path("/srv/..", std::vector<std::uint8_t>{'/', '.', '.', 0}).error(),
            "remote path holds a NUL byte");
  EXPECT_FALSE(addressed_remote_path(std::string("/srv/a\0b", 8), std::nullopt));
}

// A "Phrase: message" text shrinks to the phrase when its message is empty, is only colons and
// whitespace, or repeats the phrase, and then notes that the server gave no detail. Other texts
// pass through with trailing whitespace trimmed.
TEST(DescribeSftpFailure, ShortensToThePhraseAndTheServersOwnWords) {
  struct Case {
    const char* error;
    const char* described;
  };
  const Case cases[] = {
      {"No such file: No such file", "stat /p failed: No such file (server provided no detail)"},
      {"No such file: ", "stat /p failed: No such file (server provided no detail)"},
      {"Permission denied:: \t", "stat /p failed: Permission denied (server provided no detail)"},
      {"Failure: disk quota exceeded ", "stat /p failed: Failure: disk quota exceeded"},
      {"Operation unsupported: Operation unsupported",
       "stat /p failed: Operation unsupported (server provided no detail)"},
      {"Timeout", "stat /p failed: Timeout"},
      {"I/O: connection closed", "stat /p failed: I/O: connection closed"},
      {"Eof: End of file", "stat /p failed: Eof: End of file"},  // not among the seven
  };
  for (const auto& c : cases) EXPECT_EQ(describe_sftp_failure("stat", "/p", c.error), c.described);
}

}  // namespace
}  // namespace ombrel::sftp
