// What a scan makes of a listed name: walked and synced, walked and recorded as never
// synced, or no entry at all.

#include <string>

#include <gtest/gtest.h>

#include "sync/scan_items.hpp"

namespace ombrel::sync {
namespace {

TEST(ScanNamesTest, EachNameGetsItsFault) {
  struct Case {
    std::string name;
    NameFault fault;
  };
  const Case cases[] = {
      {"a.txt", NameFault::kNone},
      {"\xC3\xBC .txt", NameFault::kNone},
      {"...", NameFault::kNone},
      {"a\\b", NameFault::kBackslash},
      {"caf\xE9", NameFault::kNotUtf8},
      {"\xFF\\", NameFault::kNotUtf8},  // the bytes are what cannot be shown
      {"\xC0\xAF", NameFault::kNotUtf8},
      {"", NameFault::kNotAName},
      {".", NameFault::kNotAName},
      {"..", NameFault::kNotAName},
      {"a/b", NameFault::kNotAName},
      {std::string("a\0b", 3), NameFault::kNotAName},
      {"\xFF/", NameFault::kNotAName},
  };
  for (const Case& c : cases) EXPECT_EQ(name_fault(c.name), c.fault) << c.name;
}

}  // namespace
}  // namespace ombrel::sync
