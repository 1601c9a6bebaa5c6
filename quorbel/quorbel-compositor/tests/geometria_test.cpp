#include "quorbel_compositor/render/geometria.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::render;
using namespace quorbel_compositor::render::geometria;

TEST(NodeRrect, InsetShrinksBoxAndRadii) {
  const struct {
    double radius;
    std::optional<CornerRadii> radii;
    double inset;
    geometry::Rect rect;
    geometry::RoundedRectRadii want;
  } casos[] = {
      {0, std::nullopt, 0, {10, 20, 110, 70}, {0, 0, 0, 0}},
      {8, std::nullopt, 2, {12, 22, 108, 68}, {6, 6, 6, 6}},
      // A radius smaller than the inset never goes negative.
      {1, std::nullopt, 3, {13, 23, 107, 67}, {0, 0, 0, 0}},
      // At most half the smaller side (50 high: 25).
      {90, std::nullopt, 0, {10, 20, 110, 70}, {25, 25, 25, 25}},
      // Per-corner radii replace the uniform one.
      {40, CornerRadii{1, 2, 30, 4}, 1, {11, 21, 109, 69}, {0, 1, 24, 3}},
  };
  for (const auto& c : casos) {
    const geometry::RoundedRect r = node_rrect(10, 20, 110, 70, c.radius, c.radii, c.inset);
    EXPECT_EQ(r.rect, c.rect) << c.radius << " " << c.inset;
    EXPECT_EQ(r.radii, c.want) << c.radius << " " << c.inset;
  }
}

TEST(NodeRrect, InsetPastTheMiddleIsNormalised) {
  const geometry::RoundedRect r = node_rrect(0, 0, 10, 4, 0, std::nullopt, 3);
  EXPECT_EQ(r.rect, (geometry::Rect{3, 1, 7, 3}));
  // Inset larger than the whole box: the edges swap back into order.
  const geometry::RoundedRect s = node_rrect(0, 0, 4, 4, 5, std::nullopt, 3);
  EXPECT_EQ(s.rect, (geometry::Rect{1, 1, 3, 3}));
  EXPECT_EQ(s.radii.top_left, 1.0);
}

TEST(NodeRrect, NanRadiusBecomesSquare) {
  const geometry::RoundedRect r = node_rrect(0, 0, 10, 10, std::nan(""), std::nullopt, 0);
  EXPECT_EQ(r.radii, (geometry::RoundedRectRadii{0, 0, 0, 0}));
}

}  // namespace
