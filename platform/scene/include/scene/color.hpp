#pragma once
// Colour: four 32-bit floats, red, green, blue, alpha, sRGB-encoded, not premultiplied.

#include <algorithm>
#include <cstdint>

namespace scene {

struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  static constexpr Color from_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  [[nodiscard]] constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  [[nodiscard]] constexpr Color multiplied_alpha(float f) const { return {r, g, b, a * f}; }
  // Components cut to 0..1 and rounded to bytes, in the order r, g, b, a.
  constexpr std::uint32_t to_rgba8_packed() const {
    auto q = [](float v) {
      return static_cast<std::uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    return q(r) << 24 | q(g) << 16 | q(b) << 8 | q(a);
  }
  constexpr bool operator==(const Color&) const = default;
};

namespace palette {
inline constexpr Color TRANSPARENT{0, 0, 0, 0};
inline constexpr Color BLACK{0, 0, 0, 1};
inline constexpr Color WHITE{1, 1, 1, 1};
}  // namespace palette

}  // namespace scene
