/*
 * Exercises path building, flattening, bounds, SVG parsing and dashing through their public
 * functions. Most expected values are small enough to work out by hand. Tables of cases share one
 * loop, with SCOPED_TRACE naming the failing SVG entry. Further tests feed input meant to
 * overflow, to exceed a limit or to be random, and check the error or simply that the call
 * returns.
 */
#include "geometry/path.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using namespace geometry;

// Records the points flatten sends, curve points and move points alike. A close adds none.
struct Collect final : FlattenSink {
  std::vector<Point> pts;
  int moves = 0;
  void move(Point p) override {
    ++moves;
    pts.push_back(p);
  }
  void line(Point p) override { pts.push_back(p); }
  void close() override {}
};

TEST(Path, CircleStaysWithinToleranceAtLargeRadius) {
  const BezPath p = to_path(Circle{{500, 500}, 2000}, 0.1);
  Collect c;
  flatten(p, 0.01, c);
  ASSERT_GT(c.pts.size(), 16u);
  // Flattened points lie on the cubics themselves, so the distance measures how well the arcs fit
  // the circle and not how far the chords cut inside it.
  for (const Point& q : c.pts) EXPECT_NEAR(q.distance({500, 500}), 2000, 0.1);
}

TEST(Path, BoundingBoxIsExactForCurves) {
  BezPath p;
  p.move_to({0, 0});
  p.curve_to({0, 100}, {100, 100}, {100, 0});
  const Rect b = p.bounding_box();
  // At t = 0.5 both handles weigh 0.375, giving 37.5 + 37.5. The cubic term of y is zero for these
  // points, so this also goes through the linear branch of the root finder.
  EXPECT_NEAR(b.y1, 75.0, 1e-9);  // the control box would say 100
  EXPECT_EQ(p.control_box().y1, 100.0);
}

TEST(Path, RoundedRectHasFourCornersAndCloses) {
  const BezPath p = to_path(RoundedRect::from_rect({0, 0, 40, 20}, 5));
  int curves = 0;
  for (const auto& el : p.elements()) curves += std::holds_alternative<CurveTo>(el);
  // One cubic for a corner holds while the default tolerance is not below about 0.00135, the error
  // of a quarter circle of radius 5.
  EXPECT_EQ(curves, 4);
  EXPECT_TRUE(std::holds_alternative<ClosePath>(p.elements().back()));
  const Rect b = p.bounding_box();
  EXPECT_NEAR(b.x1, 40, 1e-9);
  EXPECT_NEAR(b.y1, 20, 1e-9);
}

TEST(Svg, ParsesCommandsAbsoluteRelativeAndImplicit) {
  struct Case {
    const char* data;
    Point end;
    std::size_t elements;
  };
  // In the fourth entry the points run (10,0), (10,-5), (8,-5), (8,-4), mixing absolute and
  // relative steps. A count of 0 means the number of elements is not checked, since it depends on
  // how an arc is divided.
  const Case cases[] = {
      {"M10 20L30 40", {30, 40}, 2},
      {"m10 10 l5 5", {15, 15}, 2},
      {"M0 0 10 10 20 0", {20, 0}, 3},           // pairs after a move are lines
      {"M0,0H10V-5h-2v1", {8, -4}, 5},
      {"M0 0C1 1 2 2 3 3S5 5 6 6", {6, 6}, 3},
      {"M0 0Q5 5 10 0T20 0", {20, 0}, 3},
      {"M-.5.5l1e1-1E+1", {9.5, -9.5}, 2},       // numbers run together
      {"M0 0a10 10 0 1020 0", {20, 0}, 0},       // compact arc flags
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const auto p = parse_svg(c.data);
    ASSERT_TRUE(p) << to_string(p.error());
    if (c.elements) {
      EXPECT_EQ(p->size(), c.elements);
    }
    const PathEl& last = p->elements().back();
    // A path ending in a move or a close would leave this at its default, so the cases end in a
    // line or a curve.
    Point end{};
    if (auto* l = std::get_if<LineTo>(&last)) end = l->p;
    if (auto* cu = std::get_if<CurveTo>(&last)) end = cu->p3;
    if (auto* q = std::get_if<QuadTo>(&last)) end = q->p2;
    EXPECT_NEAR(end.x, c.end.x, 1e-9);
    EXPECT_NEAR(end.y, c.end.y, 1e-9);
  }
}

TEST(Svg, ArcSweepsTheSideTheFlagsSay) {
  // From (0,0) to (20,0) with radius 10: sweep 1 goes through y = -10 on screen.
  const auto up = parse_svg("M0 0 A10 10 0 0 1 20 0");
  const auto down = parse_svg("M0 0 A10 10 0 0 0 20 0");
  ASSERT_TRUE(up && down);
  EXPECT_NEAR(up->bounding_box().y0, -10, 1e-3);
  EXPECT_NEAR(down->bounding_box().y1, 10, 1e-3);
  // A radius too small is scaled up to reach the end point.
  const auto small = parse_svg("M0 0 A1 1 0 0 1 20 0");
  ASSERT_TRUE(small);
  // The radius grows from 1 to half the chord, so the arc matches the first one.
  EXPECT_NEAR(small->bounding_box().y0, -10, 1e-3);
}

TEST(Svg, RefusesBadInputWithItsReason) {
  struct Case {
    std::string data;
    SvgError error;
  };
  // The first two entries fail at different places: one has a command that is not a move, the
  // other has no command at all. The last is all blanks, which would be a valid empty path if it
  // were shorter.
  const Case cases[] = {
      {"L10 10", SvgError::NoInitialMove},
      {"10 10", SvgError::NoInitialMove},
      {"M10", SvgError::MissingNumber},
      {"M10 10 L", SvgError::MissingNumber},
      {"M1 2 x", SvgError::UnexpectedChar},
      {"M0 0 Z 5", SvgError::UnexpectedChar},
      {"M0 0 A1 1 0 2 0 5 5", SvgError::BadFlag},
      {"M1e999 0", SvgError::BadNumber},
      {std::string(SVG_MAX_BYTES + 1, ' '), SvgError::TooLarge},
  };
  for (const Case& c : cases) {
    // Shortened so that the oversized entry does not flood the output.
    SCOPED_TRACE(c.data.substr(0, 20));
    const auto p = parse_svg(c.data);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.error);
  }
  EXPECT_TRUE(parse_svg("  "));  // empty data is an empty path
  EXPECT_TRUE(parse_svg("M1e-400 0"));  // underflow is zero
}

// Data within the byte limit can still ask for unbounded work: arcs as large as a
// double allows (each up to 1000 cubics), relative steps summing past the largest
// double.
TEST(Svg, BoundsWhatItMakesOfDataWithinTheByteLimit) {
  // Stops before the limit would be passed, so TooLarge cannot hide the error a case is after.
  auto repetido = [](std::string_view head, std::string_view step) {
    std::string s(head);
    while (s.size() + step.size() <= SVG_MAX_BYTES) s += step;
    return s;
  };
  struct Case {
    std::string nombre;
    std::string data;
    SvgError error;
  };
  // The second step of 1e308 is already past the largest double. In the last entry the coordinates
  // read are all finite, and it is the mirrored handle that overflows, from 1e308 - (-1e308).
  const Case cases[] = {
      {"arcos", repetido("M0 0", "a1e9 1e9 0 1 1 1e3 0"), SvgError::TooManyElements},
      {"pasos l", repetido("M0 0", "l1e308 0"), SvgError::BadNumber},
      {"pasos h", "M0 0 h1e308 1e308", SvgError::BadNumber},
      {"reflejo", "M1e308 0 C0 0 -1e308 0 1e308 0 s0 0 0 0", SvgError::BadNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nombre);
    const auto p = parse_svg(c.data);
    ASSERT_FALSE(p) << p->size() << " elementos";
    EXPECT_EQ(p.error(), c.error);
  }
  // The shortest encodings of lines stay well inside the element limit.
  const auto lineas = parse_svg(repetido("M0 0h", "0 "));
  ASSERT_TRUE(lineas);
  // Each line costs two bytes after a head of five, and the move adds one element, so the count
  // falls just short of half the byte limit.
  EXPECT_GT(lineas->size(), SVG_MAX_BYTES / 2 - 4);
}

TEST(Svg, RandomBytesNeverCrash) {
  // The fixed seed repeats the same strings on each run. The alphabet favours valid characters so
  // that many strings get past the first command, and '#' is one the grammar never accepts.
  std::mt19937 rng(42);
  const std::string alphabet = "MmLlHhVvCcSsQqTtAaZz0123456789.,-+eE \n#";
  for (int i = 0; i < 20000; ++i) {
    std::string s(rng() % 40, ' ');
    for (char& ch : s) ch = alphabet[rng() % alphabet.size()];
    (void)parse_svg(s);
  }
}

TEST(Svg, RoundTripsThroughText) {
  const auto p = parse_svg("M1 2L3 4Q5 6 7 8C9 10 11 12 13 14Z");
  ASSERT_TRUE(p);
  const auto again = parse_svg(to_svg(*p));
  ASSERT_TRUE(again);
  // Exact comparison is intended: the text has to carry the coordinates without loss.
  EXPECT_EQ(*p, *again);
}

// Counts a piece for each MoveTo and adds up lines only, so gaps add nothing to the length.
double dashed_length(const BezPath& p, int* pieces) {
  double len = 0;
  Point cur{};
  *pieces = 0;
  for (const auto& el : p.elements()) {
    if (auto* m = std::get_if<MoveTo>(&el)) {
      cur = m->p;
      ++*pieces;
    } else if (auto* l = std::get_if<LineTo>(&el)) {
      len += cur.distance(l->p);
      cur = l->p;
    }
  }
  return len;
}

TEST(Dash, CutsByPatternAndOffset) {
  BezPath line;
  line.move_to({0, 0});
  line.line_to({100, 0});
  struct Case {
    double offset;
    std::vector<double> pattern;
    int pieces;
    double length;
  };
  // With offset 5 the dashes are 0 to 5, four of length 10 starting at 15, and 95 to 100: six
  // pieces, 50 in all. The last pattern draws 30, 10, 30 and 10, which makes 80.
  const Case cases[] = {
      {0, {10, 10}, 5, 50},
      {5, {10, 10}, 6, 50},   // starts halfway through the first dash
      {0, {10}, 5, 50},       // an odd pattern repeats: on 10, off 10
      {0, {30, 5, 10, 5}, 4, 80},
  };
  for (const Case& c : cases) {
    int pieces = 0;
    const double len = dashed_length(dash(line, c.offset, c.pattern), &pieces);
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_NEAR(len, c.length, 1e-9);
  }
}

TEST(Dash, BadPatternsLeaveThePathAndHugeOnesAreBounded) {
  BezPath line;
  line.move_to({0, 0});
  line.line_to({1e6, 0});
  EXPECT_EQ(dash(line, 0, {}), line);
  EXPECT_EQ(dash(line, 0, {0, 0}), line);
  EXPECT_EQ(dash(line, 0, {5, -1}), line);
  EXPECT_EQ(dash(line, 0, {5, NAN}), line);
  // A thousand dashes take two elements each and the solid rest adds two more. The gaps before the
  // bound lose only about 1 of the length.
  const BezPath many = dash(line, 0, {0.001, 0.001}, 0.1, 1000);
  EXPECT_LT(many.size(), 2100u);
  int pieces = 0;
  EXPECT_GT(dashed_length(many, &pieces), 1e6 - 10);  // past the bound the rest is solid
}

}  // namespace
