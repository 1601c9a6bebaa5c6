#pragma once
// A weave's answer and the cords canvas. Msg takes them at 26 to 28, in this
// order.

#include <cstdint>
#include <expected>
#include <string>

#include "vormo_app/msg/family.hpp"

namespace vormo_app::modelo::msg {

struct WeaveResult {
  std::uint64_t cuerda = 0;
  std::expected<std::string, std::string> texto;  // the woven text, or the error's text
  bool operator==(const WeaveResult&) const = default;
};
struct CanvasScroll {
  float delta = 0;
  bool operator==(const CanvasScroll&) const = default;
};
// A click at (x, y) on a canvas of that size.
struct CanvasClick {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const CanvasClick&) const = default;
};

using CanvasMessages = Family<WeaveResult, CanvasScroll, CanvasClick>;

}  // namespace vormo_app::modelo::msg
