#pragma once
// PLACEHOLDER until the toolkit's theme type lands in quorbel-theme.
#include <array>
#include <string_view>

#include "scene/color.hpp"
namespace quorbel_theme {
struct Theme {
  std::string_view name;
  std::array<scene::Color, 16> palette{};
  bool operator==(const Theme&) const = default;
};
}  // namespace quorbel_theme
