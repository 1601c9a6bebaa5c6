/*
 * Builds the dark theme from 0xRRGGBB literals, listed in entry order.
 */
#include "quorbel_theme/theme.hpp"

namespace quorbel_theme {

namespace {
constexpr scene::Color rgb(std::uint32_t hex) {
  // Each cast keeps the low eight bits: 0x3a4e80 gives 0x3a, 0x4e and 0x80.
  return scene::Color::from_rgba8(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                                  static_cast<std::uint8_t>(hex));
}
}  // namespace

Theme Theme::dark() {
  return {"Dark",
          {rgb(0x0e1016), rgb(0x161a24), rgb(0x12161e), rgb(0x10141c), rgb(0x141a26), rgb(0x242a38),
           rgb(0x364056), rgb(0x3a4e80), rgb(0x242c3c), rgb(0xd6dee8), rgb(0x8c98aa), rgb(0x5f697a),
           rgb(0xdc6e6e), rgb(0x2e3646), rgb(0x6e8cdc), rgb(0x6e8cdc)}};
}

}  // namespace quorbel_theme
