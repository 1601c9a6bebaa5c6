#pragma once
// Blend modes of layers (colour mixing plus Porter-Duff composition) and fill rules.

#include <cstdint>

namespace scene {

enum class Mix : std::uint8_t {
  Normal,
  Multiply,
  Screen,
  Overlay,
  Darken,
  Lighten,
  ColorDodge,
  ColorBurn,
  HardLight,
  SoftLight,
  Difference,
  Exclusion,
  Hue,
  Saturation,
  Color,
  Luminosity,
};

enum class Compose : std::uint8_t {
  Clear,
  Copy,
  Dest,
  SrcOver,
  DestOver,
  SrcIn,
  DestIn,
  SrcOut,
  DestOut,
  SrcAtop,
  DestAtop,
  Xor,
  Plus,
  PlusLighter,
};

struct BlendMode {
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;

  constexpr BlendMode() = default;
  constexpr BlendMode(Mix m, Compose c) : mix(m), compose(c) {}
  constexpr BlendMode(Mix m) : mix(m) {}          // NOLINT: a mix alone composes source-over
  constexpr BlendMode(Compose c) : compose(c) {}  // NOLINT: a composition alone mixes normally
  constexpr bool operator==(const BlendMode&) const = default;
};

enum class Fill : std::uint8_t { NonZero, EvenOdd };

}  // namespace scene
