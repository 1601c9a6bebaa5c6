/*
 * Checks the dark theme's name, a sample of its colours as packed RGBA, and every entry's opacity.
 */
#include "quorbel_theme/theme.hpp"

#include <gtest/gtest.h>

namespace {
using namespace quorbel_theme;

TEST(DarkTheme, NamedDarkWithItsSixteenOpaqueEntries) {
  const Theme t = Theme::dark();
  EXPECT_EQ(t.name, "Dark");
  // The last byte is alpha: entry 7, written as 3a4e80, packs to 3a4e80ff.
  const struct {
    std::size_t entry;
    std::uint32_t rgba;
  } cases[] = {{0, 0x0e1016ff}, {1, 0x161a24ff},  {5, 0x242a38ff},  {7, 0x3a4e80ff},
               {9, 0xd6dee8ff}, {12, 0xdc6e6eff}, {13, 0x2e3646ff}, {15, 0x6e8cdcff}};
  for (const auto& c : cases) EXPECT_EQ(t.palette[c.entry].to_rgba8_packed(), c.rgba) << c.entry;
  for (const scene::Color& c : t.palette) EXPECT_EQ(c.a, 1.0f);
  EXPECT_EQ(t.palette[15], t.palette[14]);
}

}  // namespace
