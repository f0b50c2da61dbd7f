/*
 * Expects escape_mnemonics to double every underscore and keep all other characters, including
 * non-ASCII text, '&' and angle brackets, unchanged.
 */
#include "desktop/menu_label.hpp"

#include <gtest/gtest.h>

namespace ombrel::desktop {
namespace {

TEST(MenuLabel, DoublesEveryUnderscoreAndKeepsTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"web", "web"},
      {"", ""},
      {"_", "__"},
      {"prod_db_1", "prod__db__1"},
      {"__x__", "____x____"},
      {"生产_主机 &<b>", "生产__主机 &<b>"},
  };
  for (const auto& [label, escaped] : cases) EXPECT_EQ(escape_mnemonics(label), escaped) << label;
}

}  // namespace
}  // namespace ombrel::desktop
