/*
 * Checks the order in which affine products apply, when an inverse is refused, and how corner
 * radii are cut down to fit.
 */
#include "geometry/geometry.hpp"

#include <gtest/gtest.h>

namespace {

using geometry::Affine;
using geometry::Point;

TEST(Affine, ProductAppliesRightOperandFirst) {
  const Affine t = Affine::translate(10, 0);
  const Affine s = Affine::scale(2);
  // current × T applies T first: scale then translate.
  EXPECT_EQ((t * s) * Point(1, 1), Point(12, 2));
  // Translating first gives (11,1), which is then doubled.
  EXPECT_EQ((s * t) * Point(1, 1), Point(22, 2));
  EXPECT_EQ(Affine(1, 2, 3, 4, 5, 6) * Point(1, 1), Point(1 + 3 + 5, 2 + 4 + 6));
}

TEST(Affine, InverseUndoesAndRefusesSingular) {
  const Affine a = Affine::translate(3, -4) * Affine::rotate(0.7) * Affine::scale_non_uniform(2, 5);
  const auto inv = a.inverse();
  ASSERT_TRUE(inv);
  const Point p = (*inv * a) * Point{7, 9};
  EXPECT_NEAR(p.x, 7, 1e-9);
  EXPECT_NEAR(p.y, 9, 1e-9);
  EXPECT_FALSE(Affine::scale(0).inverse());
  // The determinant is not zero, but its reciprocal exceeds the largest double.
  EXPECT_FALSE((Affine{1, 0, 0, 1e-320, 0, 0}.inverse()));
}

TEST(RoundedRect, RadiiScaleTogetherWhenCornersWouldOverlap) {
  const geometry::RoundedRect rr{{0, 0, 100, 50}, {40, 40, 40, 40}};
  const auto r = rr.clamped_radii();
  // Two radii of 40 need 80 on a side of 50, so they are scaled by 50 / 80 to 25.
  EXPECT_DOUBLE_EQ(r.top_left, 25.0);
  EXPECT_DOUBLE_EQ(r.bottom_right, 25.0);
  const geometry::RoundedRect neg{{0, 0, 10, 10}, {-3, 2, 2, 2}};
  EXPECT_EQ(neg.clamped_radii().top_left, 0.0);
}

}  // namespace
