#include "terminal/terminal_image.hpp"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace ombrel::terminal {
namespace {

// The size bound holds whatever the content: a request this large cannot even cross the
// bridge, so it is checked here.
TEST(TerminalImageTest, OversizedInputIsInvalidWithoutLookingFurther) {
  std::vector<std::uint8_t> png(kMaxPngBytes + 1, 0);
  const std::uint8_t signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  std::copy(std::begin(signature), std::end(signature), png.begin());
  png[19] = 1;  // width 1
  png[23] = 1;  // height 1
  auto checked = check_terminal_png(png);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Invalid image");
  png.resize(kMaxPngBytes);
  checked = check_terminal_png(png);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error(), "Invalid image");
}

}  // namespace
}  // namespace ombrel::terminal
