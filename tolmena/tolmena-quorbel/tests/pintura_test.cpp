/*
 * Checks the painting functions one by one: single elements, lists, the preview of a drag, the
 * selection frame and function plots. Each test paints into a fresh scene and compares the draws
 * read back from it with places worked out by hand. The rule behind these numbers is screen =
 * offset + shift + zoom × board. Sizes that belong to the drawing grow with the zoom, while the
 * frame, the axes' line width and the origin dot keep theirs in pixels.
 */
#include "tolmena_quorbel/pintura.hpp"

#include <gtest/gtest.h>

#include <string>

#include "recorded.hpp"
#include "scene/scene.hpp"
#include "tolmena_quorbel/ui_state.hpp"

namespace {

using namespace tolmena_core;
using namespace tolmena_quorbel;
using tolmena_quorbel::recorded::Draw;
using tolmena_quorbel::recorded::draws;

// The entries all differ, so a draw in the wrong colour cannot pass by chance.
const PaletaLienzo PALETA{
    {0.1f, 0.1f, 0.1f, 1}, {0.9f, 0.9f, 0.9f, 1}, {0.2f, 0.5f, 1, 1},
    {0.5f, 0.5f, 0.5f, 1}, {0.8f, 0.8f, 0.8f, 1},
};

// Coordinates pass through 32-bit floats in the scene, so exact equality is too strict; within can
// be widened for large values.
void expect_point(geometry::Point got, double x, double y, const std::string& what, double within = 1e-4) {
  EXPECT_NEAR(got.x, x, within) << what;
  EXPECT_NEAR(got.y, y, within) << what;
}

// Left at their defaults, v and o make screen and board coordinates the same.
std::vector<Draw> paint(const Elemento& e, Vista v = {}, Punto o = {}) {
  scene::Scene s;
  pintar_elemento(s, o, e, PALETA, v);
  return draws(s);
}

// The head is the smaller of 10 × zoom and 0.4 × the length on screen. At zoom 2 a length of 100
// gives min(20, 80) = 20 and a length of 10 gives min(20, 8) = 8. The last case points down, so
// the barbs are not tested on level arrows alone.
TEST(PintarFlecha, HeadIsTenTimesZoomOrFourTenthsOfTheLength) {
  struct Case {
    const char* what;
    Punto from, to;
    float zoom;
    double head;
  };
  const Case cases[] = {
      {"length 10 at zoom 1", {0, 0}, {10, 0}, 1.0f, 4.0},
      {"length 100 at zoom 1", {0, 0}, {100, 0}, 1.0f, 10.0},
      {"length 100 at zoom 2", {0, 0}, {100, 0}, 2.0f, 20.0},
      {"length 10 at zoom 2: 20 on screen", {0, 0}, {0, 10}, 2.0f, 8.0},
  };
  for (const auto& c : cases) {
    const auto d = paint(Flecha{c.from, c.to, std::nullopt, 2}, Vista{{0, 0}, c.zoom});
    ASSERT_EQ(d.size(), 1u) << c.what;
    // Tail, tip and first barb form one line, and the second barb starts again at the tip.
    ASSERT_EQ(d[0].subpaths.size(), 2u) << c.what;
    const auto& shaft = d[0].subpaths[0];
    const auto& other = d[0].subpaths[1];
    ASSERT_EQ(shaft.size(), 3u) << c.what;  // tail, head, first barb
    ASSERT_EQ(other.size(), 2u) << c.what;  // head, second barb
    const geometry::Point tip = shaft[1];
    expect_point(shaft[0], c.zoom * c.from.x, c.zoom * c.from.y, c.what);
    expect_point(tip, c.zoom * c.to.x, c.zoom * c.to.y, c.what);
    expect_point(other[0], tip.x, tip.y, c.what);
    EXPECT_NEAR(recorded::distance(tip, shaft[2]), c.head, 1e-4) << c.what;
    EXPECT_NEAR(recorded::distance(tip, other[1]), c.head, 1e-4) << c.what;
    // The barbs point back along the shaft, 150° either side of it.
    const double back = recorded::distance(shaft[0], shaft[2]);
    EXPECT_LT(back, recorded::distance(shaft[0], tip)) << c.what;
    EXPECT_NEAR(back, recorded::distance(shaft[0], other[1]), 1e-4) << c.what;
    EXPECT_FLOAT_EQ(d[0].width, 2 * c.zoom) << c.what;
  }
  // The 10-long arrow's barbs end at the tip minus 4 × (cos 30°, ±sin 30°).
  const auto d = paint(Flecha{{0, 0}, {10, 0}, std::nullopt, 2});
  // The barb of length 4 goes back 4 × cos 30° ≈ 3.46 and sideways 4 × sin 30° = 2, so it ends
  // near (6.54, 2).
  expect_point(d[0].subpaths[0][2], 10 - 4 * std::cos(M_PI / 6), 2, "first barb");
  expect_point(d[0].subpaths[1][1], 10 - 4 * std::cos(M_PI / 6), -2, "second barb");
}

TEST(PintarElemento, StrokesMapToTheScreenInTheirColours) {
  const Vista v{{10, 20}, 2.0f};
  const Punto o{100, 200};
  // The first point lands at (100 + 10 + 2 × 1, 200 + 20 + 2 × 1) = (112, 222), and the width 2.5
  // becomes 5.
  const auto pen = paint(Trazo{{{1, 1}, {3, 1}, {3, 4}}, std::nullopt, 2.5f}, v, o);
  ASSERT_EQ(pen.size(), 1u);
  EXPECT_TRUE(pen[0].stroke);
  EXPECT_FLOAT_EQ(pen[0].width, 5.0f);
  EXPECT_EQ(pen[0].color, PALETA.tinta);
  ASSERT_EQ(pen[0].subpaths.size(), 1u);
  const auto& pts = pen[0].subpaths[0];
  ASSERT_EQ(pts.size(), 3u);
  expect_point(pts[0], 112, 222, "first point");
  expect_point(pts[2], 116, 228, "last point");
  // Round joins and caps, miter limit 4.
  scene::Scene reference;
  // Comparing against a default stroke of the same width spares the test from knowing how the
  // style word is laid out.
  reference.stroke(geometry::Stroke(5), geometry::Affine{}, PALETA.tinta, std::nullopt,
                   geometry::Rect{0, 0, 1, 1});
  EXPECT_EQ(pen[0].flags, draws(reference)[0].flags);

  // The element's own colour wins over the ink; 51 / 255 = 0.2 checks the scaling of the channels.
  const auto red = paint(Trazo{{{0, 0}, {1, 1}}, Rgba{255, 0, 51, 255}, 1});
  ASSERT_EQ(red.size(), 1u);
  EXPECT_EQ(red[0].color, (scene::Color{1, 0, 0.2f, 1}));
}

// One point makes no line, and none makes even less. Text gives no draw either, as the canvas
// shows it through child nodes.
TEST(PintarElemento, NothingToPaint) {
  const Elemento cases[] = {
      Trazo{{{3, 4}}, std::nullopt, 2}, Trazo{{}, std::nullopt, 2}, Texto{{0, 0}, "hola", 20, std::nullopt},
      Funcion{"x +", -5, 5, {0, 0}, 10, std::nullopt},  // does not compile
  };
  for (const auto& e : cases) EXPECT_TRUE(paint(e).empty()) << e.index();
}

// The fill has to come first, or it would cover the inner half of the outline. The rectangle from
// (1, 2) to (11, 7) lands at (5 + 2, 5 + 4) to (5 + 22, 5 + 14).
TEST(PintarElemento, ClosedShapesFillBeforeTheStroke) {
  const Vista v{{5, 5}, 2.0f};
  const auto filled = paint(Rectangulo{{1, 2}, {10, 5}, std::nullopt, 1, Rgba{0, 0, 255, 255}}, v);
  ASSERT_EQ(filled.size(), 2u);
  EXPECT_FALSE(filled[0].stroke);
  EXPECT_EQ(filled[0].color, (scene::Color{0, 0, 1, 1}));
  EXPECT_TRUE(filled[1].stroke);
  EXPECT_EQ(filled[1].color, PALETA.tinta);
  EXPECT_FLOAT_EQ(filled[1].width, 2.0f);
  recorded::expect_bounds_near(filled[1].bounds(), 7, 9, 27, 19);

  // A negative radius counts by its size: -4 at zoom 2 reaches 8 pixels either side of the centre
  // at 25.
  const auto ellipse = paint(Elipse{{10, 10}, {-4, 2}, Rgba{0, 255, 0, 255}, 1, std::nullopt}, v);
  ASSERT_EQ(ellipse.size(), 1u);  // no fill
  EXPECT_EQ(ellipse[0].color, (scene::Color{0, 1, 0, 1}));
  // bounds() sees only the end points of curves, so this relies on the ellipse having end points
  // at its extremes.
  recorded::expect_bounds_near(ellipse[0].bounds(), 25 - 8, 25 - 4, 25 + 8, 25 + 4);
}

TEST(PintarElementos, InOrderWithTheIdentityOrAGivenView) {
  const std::vector<Elemento> list{Trazo{{{0, 0}, {1, 0}}, std::nullopt, 1},
                                   Flecha{{0, 0}, {0, 10}, Rgba{255, 255, 255, 255}, 1}};
  scene::Scene plain, zoomed;
  // No view is passed here, so (0, 10) only moves by the offset to (1, 11); at zoom 3 it goes to
  // (1, 31).
  pintar_elementos(plain, {1, 1}, list, PALETA);
  pintar_elementos_en(zoomed, {1, 1}, list, PALETA, Vista{{0, 0}, 3.0f});
  const auto p = draws(plain), z = draws(zoomed);
  ASSERT_EQ(p.size(), 2u);
  ASSERT_EQ(z.size(), 2u);
  EXPECT_EQ(p[0].color, PALETA.tinta);
  EXPECT_EQ(p[1].color, scene::palette::WHITE);
  expect_point(p[1].subpaths[0][1], 1, 11, "identity");
  expect_point(z[1].subpaths[0][1], 1, 31, "zoom 3");
}

// The state of a drag is filled in by hand, the same for all four tools. trazo is set for the
// shapes too, so a preview that used the pen's points for them would show in the count of subpaths
// or in the bounds.
TEST(PintarPreview, TheShapeBeingDraggedInTheAccent) {
  struct Case {
    std::uint8_t tool;
    std::size_t subpaths;
  };
  const Case cases[] = {{tool::PEN, 1}, {tool::ARROW, 2}, {tool::RECTANGLE, 1}, {tool::ELLIPSE, 1}};
  for (const auto& c : cases) {
    TolmenaUiState s;
    s.herramienta = c.tool;
    s.vista = Vista{{0, 0}, 2.0f};
    s.inicio = Punto{10, 10};
    s.actual = Punto{30, 20};
    s.trazo = {{10, 10}, {20, 15}, {30, 20}};
    scene::Scene sc;
    pintar_preview(sc, {0, 0}, s, PALETA);
    const auto d = draws(sc);
    ASSERT_EQ(d.size(), 1u) << int(c.tool);
    EXPECT_TRUE(d[0].stroke) << int(c.tool);
    EXPECT_EQ(d[0].color, PALETA.acento) << int(c.tool);
    EXPECT_FLOAT_EQ(d[0].width, 5.0f) << int(c.tool);
    EXPECT_EQ(d[0].subpaths.size(), c.subpaths) << int(c.tool);
    if (c.tool == tool::RECTANGLE || c.tool == tool::ELLIPSE) {
      // The drag's corners (10, 10) and (30, 20), doubled by the zoom.
      recorded::expect_bounds_near(d[0].bounds(), 20, 20, 60, 40);
    }
  }

  // Without a started drag there is nothing to preview, and with TEXT there is no shape even when
  // both ends are set. Both calls paint into the same scene, so the one check at the end covers
  // them.
  TolmenaUiState idle;
  scene::Scene none;
  pintar_preview(none, {0, 0}, idle, PALETA);
  idle.inicio = idle.actual = Punto{1, 1};
  idle.herramienta = tool::TEXT;
  pintar_preview(none, {0, 0}, idle, PALETA);
  EXPECT_TRUE(draws(none).empty());
}

// The box lands at x 120 to 160 and y 20 to 30, and the 4 pixels are added after the zoom. The
// width of 1.5 does not grow with the zoom either.
TEST(PintarMarco, DashedFrameFourPixelsOut) {
  scene::Scene s;
  pintar_marco(s, {100, 0}, {10, 10, 20, 5}, PALETA, Vista{{0, 0}, 2.0f});
  const auto d = draws(s);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(d[0].stroke);
  EXPECT_FLOAT_EQ(d[0].width, 1.5f);
  EXPECT_EQ(d[0].color, PALETA.acento);
  recorded::expect_bounds_near(d[0].bounds(), 116, 16, 164, 34);
  // Perimeter 2 × (48 + 18) = 132 in dashes of 4 with gaps of 4.
  EXPECT_EQ(d[0].subpaths.size(), 17u);
}

// A missing colour makes the curve fall back to the accent.
Funcion plot(std::string formula, float from, float to, Punto origin, float scale,
             Color color = std::nullopt) {
  return Funcion{std::move(formula), from, to, origin, scale, color};
}

// The axes, then the origin dot, of a plot whose origin lands at screen c.
void expect_axes_and_dot(const std::vector<Draw>& d, geometry::Point c, double half_width, double zoom) {
  // A failed ASSERT returns from this helper only, so each test also asserts the number of draws.
  ASSERT_GE(d.size(), 2u);
  const Draw& axes = d.front();
  EXPECT_TRUE(axes.stroke);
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

// With 161 samples from -5 to 5, x moves by 0.0625 and reaches 0 at sample 80, where 1/x has no
// value. The line must stop there instead of joining the two branches.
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
  // The point lies at y = 530, where neighbouring floats are about 0.00006 apart, so the default
  // 1e-4 would leave hardly any room.
  expect_point(curve.subpaths[0].back(), 100 - 30 * 0.0625, 50 + 30 / 0.0625, "x = -1/16", 1e-3);
  expect_point(curve.subpaths[1].front(), 100 + 30 * 0.0625, 50 - 30 / 0.0625, "x = 1/16", 1e-3);
  expect_point(curve.subpaths[1].back(), 100 + 150, 50 - 6, "x = 5");
}

// A formula with a foreign name, a unit, a missing operand or no text at all suppresses the whole
// plot, axes included. The deeply nested one also guards against unbounded recursion.
TEST(PintarFuncion, FormulasThatDoNotCompilePaintNothing) {
  const std::string deep(100'000, '(');
  for (const std::string& formula : {std::string("y"), std::string("x + y"), std::string("2 m"),
                                     std::string("x en km"), std::string("x +"), std::string(""), deep}) {
    EXPECT_TRUE(paint(plot(formula, -5, 5, {0, 0}, 30)).empty()) << formula.substr(0, 10);
  }
}

// The samples keep the order of the given range, from 2 down to -2, but the axis length must not
// turn negative: 4 × 10 / 2 + 12 = 32.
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

// The range from -1 to 3 is uneven about the origin, yet the axis reaches equally far both ways:
// (4 × 12 / 2 + 12) × zoom, or 108 at zoom 3. The curve itself runs from 36 pixels left of the
// origin to 108 right of it.
TEST(PintarFuncion, ConstantIsALineAboveTheAxisAndWidthsFollowTheZoom) {
  const Rgba red{255, 0, 0, 255};
  for (float zoom : {0.5f, 1.0f, 3.0f}) {
    const Vista v{{7, -4}, zoom};
    const Punto o{20, 30};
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

// Two draws, not three: a curve without a single finite sample adds no empty draw between axes and
// dot.
TEST(PintarFuncion, CurveEverywhereUndefinedLeavesAxesAndDot) {
  // sqrt of negative x at every sample, and overflow to infinity.
  for (const char* formula : {"sqrt(x)", "10^(50 + x)"}) {
    const auto d = paint(plot(formula, -3, -1, {5, 5}, 10));
    ASSERT_EQ(d.size(), 2u) << formula;
    expect_axes_and_dot(d, {5, 5}, 2 * 10 * 0.5 + 12, 1);
  }
}

}  // namespace
