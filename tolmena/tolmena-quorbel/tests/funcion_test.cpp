/*
 * Checks how a function plot is painted, by recording it into a scene and reading the draws back.
 * A plot with a curve gives three draws in a fixed order: axes, curve, origin dot. The curve has
 * 161 samples, and a sample without a finite value splits it. Expected places are worked out by
 * hand from the origin, the scale and the view.
 */
#include <gtest/gtest.h>

#include <string>

#include "recorded.hpp"
#include "scene/scene.hpp"
#include "tolmena_quorbel/pintura.hpp"

namespace {

using namespace tolmena_core;
using namespace tolmena_quorbel;
using tolmena_quorbel::recorded::Draw;
using tolmena_quorbel::recorded::draws;

// Five different colours, so a draw that takes the wrong entry fails.
const PaletaLienzo PALETA{
    {0.1f, 0.1f, 0.1f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0.2f, 0.5f, 1, 1},
    {0.5f, 0.4f, 0.3f, 1}, {0.8f, 0.8f, 0.8f, 1},
};

// With the default view and offset, board units are screen pixels.
std::vector<Draw> paint(const Funcion& f, Vista v = {}, Punto o = {}) {
  scene::Scene s;
  pintar_elemento(s, o, f, PALETA, v);
  return draws(s);
}

Funcion plot(std::string formula, float from, float to, Punto origin, float scale,
             Color color = std::nullopt) {
  return Funcion{std::move(formula), from, to, origin, scale, color};
}

void expect_point(geometry::Point got, double x, double y, const std::string& what) {
  EXPECT_NEAR(got.x, x, 1e-3) << what;
  EXPECT_NEAR(got.y, y, 1e-3) << what;
}

// The axes, then the origin dot, of a plot whose origin lands at screen c.
void expect_axes_and_dot(const std::vector<Draw>& d, geometry::Point c, double half_width, double zoom) {
  // ASSERT leaves only this helper, not the calling test, so callers check the draw count
  // themselves before they read d[1].
  ASSERT_GE(d.size(), 2u);
  const Draw& axes = d.front();
  EXPECT_TRUE(axes.stroke);
  // The line width and the dot's radius of 2 stay the same at any zoom, unlike the lengths of the
  // axes.
  EXPECT_FLOAT_EQ(axes.width, 1.0f);
  EXPECT_EQ(axes.color, PALETA.ejes);
  ASSERT_EQ(axes.subpaths.size(), 2u);
  ASSERT_EQ(axes.subpaths[0].size(), 2u);
  ASSERT_EQ(axes.subpaths[1].size(), 2u);
  expect_point(axes.subpaths[0][0], c.x - half_width, c.y, "horizontal axis start");
  expect_point(axes.subpaths[0][1], c.x + half_width, c.y, "horizontal axis end");
  expect_point(axes.subpaths[1][0], c.x, c.y - 80 * zoom, "vertical axis top");
  expect_point(axes.subpaths[1][1], c.x, c.y + 80 * zoom, "vertical axis bottom");
  const Draw& dot = d.back();
  EXPECT_FALSE(dot.stroke);
  EXPECT_EQ(dot.color, PALETA.ejes);
  recorded::expect_bounds_near(dot.bounds(), c.x - 2, c.y - 2, c.x + 2, c.y + 2);
}

// 160 steps over a span of 10 are 0.0625 each, so sample 80 falls exactly on x = 0. The axis
// reaches 10 × 30 / 2 + 12 = 162 either side. At x = -1/16 the value is -16, which is 480 pixels
// below the origin, at y = 530.
TEST(PintarFuncion, ReciprocalBreaksAtZero) {
  const auto d = paint(plot("1/x", -5, 5, {100, 50}, 30));
  ASSERT_EQ(d.size(), 3u);
  expect_axes_and_dot(d, {100, 50}, 10 * 30 * 0.5 + 12, 1);
  const Draw& curve = d[1];
  EXPECT_TRUE(curve.stroke);
  EXPECT_FLOAT_EQ(curve.width, 2.0f);
  EXPECT_EQ(curve.color, PALETA.acento);
  // Samples 0..79, the gap at sample 80 (x = 0), then 81..160.
  ASSERT_EQ(curve.subpaths.size(), 2u);
  ASSERT_EQ(curve.subpaths[0].size(), 80u);
  ASSERT_EQ(curve.subpaths[1].size(), 80u);
  expect_point(curve.subpaths[0].front(), 100 - 150, 50 + 6, "x = -5, y = -0.2");
  expect_point(curve.subpaths[0].back(), 100 - 30 * 0.0625, 50 + 30 / 0.0625, "x = -1/16");
  expect_point(curve.subpaths[1].front(), 100 + 30 * 0.0625, 50 - 30 / 0.0625, "x = 1/16");
  expect_point(curve.subpaths[1].back(), 100 + 150, 50 - 6, "x = 5");
}

// Not even axes or dot appear. Only x is a known name, units are refused, and 100,000 open
// brackets must fail without exhausting the stack.
TEST(PintarFuncion, FormulasThatDoNotCompilePaintNothing) {
  const std::string deep(100'000, '(');
  for (const std::string& formula : {std::string("y"), std::string("x + y"), std::string("2 m"),
                                     std::string("x en km"), std::string("x +"), std::string(""), deep}) {
    // Cut to ten characters so that the deep formula does not flood the failure message.
    EXPECT_TRUE(paint(plot(formula, -5, 5, {0, 0}, 30)).empty()) << formula.substr(0, 10);
  }
}

// The step is -4 / 160 = -0.025, while the axis uses the size of the span: 4 × 10 / 2 + 12 = 32.
// Screen y grows downwards, so the value 2 lands at -20.
TEST(PintarFuncion, DescendingRangeSamplesDownwards) {
  const auto d = paint(plot("x", 2, -2, {0, 0}, 10));
  ASSERT_EQ(d.size(), 3u);
  expect_axes_and_dot(d, {0, 0}, 4 * 10 * 0.5 + 12, 1);
  ASSERT_EQ(d[1].subpaths.size(), 1u);
  const auto& pts = d[1].subpaths[0];
  ASSERT_EQ(pts.size(), 161u);
  expect_point(pts.front(), 20, -20, "first sample at x = 2");
  expect_point(pts[80], 0, 0, "middle sample at x = 0");
  expect_point(pts.back(), -20, 20, "last sample at x = -2");
}

TEST(PintarFuncion, ConstantIsALineAboveTheAxisAndWidthsFollowTheZoom) {
  const Rgba red{255, 0, 0, 255};
  for (float zoom : {0.5f, 1.0f, 3.0f}) {
    const Vista v{{7, -4}, zoom};
    const Punto o{20, 30};
    // At zoom 0.5 this is (32, 46); the half axis is 36 × 0.5 = 18 and the line lies 5 × 12 × 0.5
    // = 30 higher, at y = 16.
    const geometry::Point c{20 + 7 + zoom * 10.0, 30 - 4 + zoom * 40.0};
    const auto d = paint(plot("5", -1, 3, {10, 40}, 12, red), v, o);
    const std::string what = "zoom " + std::to_string(zoom);
    ASSERT_EQ(d.size(), 3u) << what;
    expect_axes_and_dot(d, c, (4 * 12 * 0.5 + 12) * zoom, zoom);
    const Draw& curve = d[1];
    EXPECT_FLOAT_EQ(curve.width, 2 * zoom) << what;
    EXPECT_EQ(curve.color, scene::Color::from_rgba8(255, 0, 0, 255)) << what;
    ASSERT_EQ(curve.subpaths.size(), 1u) << what;
    ASSERT_EQ(curve.subpaths[0].size(), 161u) << what;
    for (const auto& p : curve.subpaths[0]) EXPECT_NEAR(p.y, c.y - 5 * 12 * zoom, 1e-3) << what;
    EXPECT_NEAR(curve.subpaths[0].front().x, c.x - 12 * zoom, 1e-3) << what;
    EXPECT_NEAR(curve.subpaths[0].back().x, c.x + 3 * 12 * zoom, 1e-3) << what;
  }
}

// The samples of 10^(50 + x) start at 10^47, beyond the largest float of about 3.4 × 10^38. With
// no sample left the curve's draw is missing altogether, so the dot follows the axes directly.
TEST(PintarFuncion, CurveEverywhereUndefinedLeavesAxesAndDot) {
  // sqrt of negative x at every sample, and overflow to infinity.
  for (const char* formula : {"sqrt(x)", "10^(50 + x)"}) {
    const auto d = paint(plot(formula, -3, -1, {5, 5}, 10));
    ASSERT_EQ(d.size(), 2u) << formula;
    expect_axes_and_dot(d, {5, 5}, 2 * 10 * 0.5 + 12, 1);
  }
}

}  // namespace
