/*
 * Runs both curves over one table of inputs inside and outside 0..1.
 */
#include "quorbel_theme/motion.hpp"

#include <gtest/gtest.h>

using namespace quorbel_theme::motion;

TEST(Curves, ClampAndEase) {
  // Halfway, ease_out_cubic gives 1 - 0.5^3 = 0.875.
  const struct {
    Curve curva;
    float t, esperado;
  } casos[] = {
      {linear, -0.5f, 0.0f},        {linear, 2.0f, 1.0f},         {linear, 0.25f, 0.25f},
      {ease_out_cubic, 0.5f, 0.875f}, {ease_out_cubic, 1.0f, 1.0f}, {ease_out_cubic, 0.0f, 0.0f},
      {ease_out_cubic, -3.0f, 0.0f}, {ease_out_cubic, 7.0f, 1.0f},
  };
  for (const auto& c : casos) EXPECT_FLOAT_EQ(c.curva(c.t), c.esperado) << c.t;
}
