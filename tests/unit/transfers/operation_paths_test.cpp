// The remote path functions of the file operations and the search, and the registry of
// operations stopped by file_operation_cancel.

#include <gtest/gtest.h>

#include "transfers/operation_registry.hpp"
#include "transfers/remote_paths.hpp"
#include "transfers/unicode_lower.hpp"

namespace ombrel::transfers {
namespace {

// Joining adds exactly one separator however many slashes end the base, and keeps a relative base
// relative. The parent is what precedes the last slash, or "/" when nothing does or there is no
// slash, so a trailing slash makes the path its own parent.
TEST(RemotePaths, JoinParentPlainNamesAndInside) {
  EXPECT_EQ(join_remote_path("/", "a"), "/a");
  EXPECT_EQ(join_remote_path("/srv/", "a"), "/srv/a");
  EXPECT_EQ(join_remote_path("/srv//", "a"), "/srv/a");
  EXPECT_EQ(join_remote_path("srv", "a"), "srv/a");

  EXPECT_EQ(remote_parent("/srv/a"), "/srv");
  EXPECT_EQ(remote_parent("/a"), "/");
  EXPECT_EQ(remote_parent("a"), "/");
  EXPECT_EQ(remote_parent("/srv/a/"), "/srv/a");

  for (const char* name : {"a", ".a", "a b", "...", "é"})
    EXPECT_TRUE(is_plain_file_name(name)) << name;
  // The NUL case needs the explicit length 3; built from the literal alone, the view would stop at
  // the NUL and test "a".
  for (std::string_view name :
       {std::string_view(""), std::string_view("."), std::string_view(".."),
        std::string_view("a/b"), std::string_view("a\\b"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(is_plain_file_name(name)) << name;
  }

  // Containment compares whole components: "/srv/ab" begins with the text "/srv/a" yet is not
  // inside it, and a trailing slash on the parent changes nothing.
  EXPECT_TRUE(is_same_or_inside("/srv/a", "/srv/a"));
  EXPECT_TRUE(is_same_or_inside("/srv/a/b", "/srv/a"));
  EXPECT_TRUE(is_same_or_inside("/srv/a/b", "/srv/a/"));
  EXPECT_FALSE(is_same_or_inside("/srv/ab", "/srv/a"));
  EXPECT_FALSE(is_same_or_inside("/srv", "/srv/a"));
}

TEST(UnicodeLower, FullMappingOnBothSides) {
  EXPECT_EQ(unicode_lower("LOG.txt"), "log.txt");
  EXPECT_EQ(unicode_lower("ΣΑΣ x"), "σας x");          // the final sigma of the full mapping
  EXPECT_EQ(unicode_lower("İ"), "i̇");                  // one letter becomes two
  EXPECT_EQ(unicode_lower("a\xff"), "a\xef\xbf\xbd");  // invalid UTF-8 read as U+FFFD
}

// A second registration of a held id fails with the fallback error, and cancel marks only the
// operation registered under the id it is given.
TEST(OperationRegistry, AnIdRunsOnceAndCancelReachesIt) {
  OperationRegistry registry;
  auto first = registry.register_operation("op");
  ASSERT_TRUE(first);
  auto again = registry.register_operation("op");
  ASSERT_FALSE(again);
  EXPECT_EQ(format_app_error(again.error()), "error.fallback: operation already running");
  registry.cancel("other");
  EXPECT_FALSE(first->cancelled());
  registry.cancel("op");
  EXPECT_TRUE(first->cancelled());
  { OperationGuard released = std::move(*first); }
  auto later = registry.register_operation("op");
  ASSERT_TRUE(later);
  EXPECT_FALSE(later->cancelled());
}

}  // namespace
}  // namespace ombrel::transfers
