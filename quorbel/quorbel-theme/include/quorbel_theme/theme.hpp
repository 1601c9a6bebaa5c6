#pragma once
// The colour theme the widgets read: a name and sixteen palette entries.
//
// Widgets never name a colour of their own: each states which palette entry paints
// what (the menus, for instance, take their rows' colours from entries 7 to 15), so
// any theme that fills the sixteen entries restyles every widget at once.

#include <array>
#include <cstddef>
#include <string_view>

#include "scene/color.hpp"

namespace quorbel_theme {

struct Theme {
  static constexpr std::size_t PALETTE_SIZE = 16;

  std::string_view name;  // a static text
  std::array<scene::Color, PALETTE_SIZE> palette{};

  // "Dark": every entry opaque, entry 15 (the accent) equal to entry 14.
  static Theme dark();

  bool operator==(const Theme&) const = default;
};

}  // namespace quorbel_theme
