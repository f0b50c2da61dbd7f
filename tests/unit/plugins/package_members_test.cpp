/*
 * Builds archive listings, one member per line with its mode, an id pair, its size, a timestamp
 * and its name, and checks them with check_listed_members. The cases cover the member-count and
 * unpacked-size limits, sizes that overflow or do not parse, member kinds that are refused, and
 * blank lines, which are skipped.
 */
#include "plugins/package_members.hpp"

#include <string>

#include <gtest/gtest.h>

namespace ombrel::plugins {
namespace {

std::string member(const std::string& mode, std::uint64_t size, const std::string& name) {
  return mode + " 1000/1000 " + std::to_string(size) + " 2025-03-01 08:05 " + name + "\n";
}

// Produces exactly `count` members: one directory of size 0 plus count - 1 files of size_each
// bytes, so files(3, half) lists two files totalling 2 * half.
std::string files(std::uint64_t count, std::uint64_t size_each) {
  std::string listing = member("drwxr-xr-x", 0, "demo/");
  for (std::uint64_t i = 1; i < count; ++i)
    listing += member("-rw-r--r--", size_each, "demo/f" + std::to_string(i));
  return listing;
}

TEST(PackageMembers, ListedCountAndUnpackedSizeHaveALimit) {
  EXPECT_TRUE(check_listed_members(files(kMaxPluginPackageMembers, 0)).has_value());
  EXPECT_EQ(check_listed_members(files(kMaxPluginPackageMembers + 1, 0)).error(),
            "plugin package has more than 10000 members");

  // Two files of half the limit sum exactly to the limit, which passes; one more byte is past it
  // and fails.
  const std::uint64_t half = kMaxPluginInstalledBytes / 2;
  EXPECT_TRUE(check_listed_members(files(3, half)).has_value());
  const std::string over = files(3, half) + member("-rw-r--r--", 1, "demo/one-more");
  EXPECT_EQ(check_listed_members(over).error(),
            "plugin package unpacks to more than 268435456 bytes");
  // Sizes that would wrap a 64-bit sum, or do not fit one.
  EXPECT_FALSE(check_listed_members(files(3, ~0ull)).has_value());
  EXPECT_FALSE(
      check_listed_members("-rw-r--r-- 0/0 99999999999999999999999 2025-03-01 08:05 demo/x\n")
          .has_value());
}

TEST(PackageMembers, KindsAndUnreadableLines) {
  EXPECT_TRUE(check_listed_members("\n  \n" + files(2, 5)).has_value());
  EXPECT_EQ(
      check_listed_members(files(2, 5) + "lrwxrwxrwx 0/0 0 2025-03-01 08:05 demo/l -> x\n").error(),
      "unsupported archive member type: lrwxrwxrwx");
  // None of these lines has a size that parses as a nonnegative number: the field is missing,
  // carries a unit suffix, or is negative.
  for (const char* line : {"-rw-r--r-- 0/0\n", "-rw-r--r-- 0/0 12k 2025-03-01 demo/x\n",
                           "-rw-r--r-- 0/0 -1 2025-03-01 demo/x\n"}) {
    auto checked = check_listed_members(line);
    ASSERT_FALSE(checked.has_value()) << line;
    EXPECT_TRUE(checked.error().starts_with("archive.list_failed: no member size")) << line;
  }
}

}  // namespace
}  // namespace ombrel::plugins
