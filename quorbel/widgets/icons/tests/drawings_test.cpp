/*
 * Checks the icon outlines as data, element by element, without rasterising them. Small helpers
 * take a path apart into points, mirror it or reorder its figures, and a comparison reports the
 * first element that differs. Some tests compare outlines with SVG text written out in full,
 * others check how one icon derives from another, and one walks through all icons to hold them to
 * the grid. Since elements are compared in order, a change of starting point, direction or figure
 * order fails here even when the picture looks the same.
 */
#include "quorbel_icons/drawings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "overloaded/overloaded.hpp"
#include "quorbel_icons/icon.hpp"

namespace {
using namespace quorbel_icons;

using geometry::BezPath;
using geometry::PathEl;
using geometry::Point;

// Lists the points an element carries, control points first and the end point last. The number
// depends only on the kind: one for a move or line, two for a quad, three for a cubic, none for a
// close.
std::vector<Point> points_of(const PathEl& el) {
  return std::visit(overloaded::Overloaded{[](const geometry::MoveTo& m) { return std::vector{m.p}; },
                                           [](const geometry::LineTo& l) { return std::vector{l.p}; },
                                           [](const geometry::QuadTo& q) {
                                             return std::vector{q.p1, q.p2};
                                           },
                                           [](const geometry::CurveTo& c) {
                                             return std::vector{c.p1, c.p2, c.p3};
                                           },
                                           [](const geometry::ClosePath&) { return std::vector<Point>{}; }},
                    el);
}

// Every element of `path` with each of its points moved by `f`.
BezPath mapped(const BezPath& path, const std::function<Point(Point)>& f) {
  // The result has the same number, order and kinds of elements as the input, so it can go
  // straight into same_elements.
  BezPath out;
  for (const PathEl& el : path.elements()) {
    // The lambdas name PathEl as their return type because std::visit needs the same type from
    // each alternative.
    out.push(std::visit(
        overloaded::Overloaded{[&](const geometry::MoveTo& m) -> PathEl { return geometry::MoveTo{f(m.p)}; },
                               [&](const geometry::LineTo& l) -> PathEl { return geometry::LineTo{f(l.p)}; },
                               [&](const geometry::QuadTo& q) -> PathEl {
                                 // Moving the control points along with the end point moves the
                                 // whole curve exactly, since the functions passed in are
                                 // reflections and Bézier curves keep their shape under affine
                                 // maps.
                                 return geometry::QuadTo{f(q.p1), f(q.p2)};
                               },
                               [&](const geometry::CurveTo& c) -> PathEl {
                                 return geometry::CurveTo{f(c.p1), f(c.p2), f(c.p3)};
                               },
                               [](const geometry::ClosePath& c) -> PathEl { return c; }},
        el));
  }
  return out;
}

// Reflects left to right about the grid's middle line x = 12: 7 becomes 17, and 12 stays.
Point mirror_x(Point p) {
  return {24 - p.x, p.y};
}
// Reflects about the diagonal, which turns a left-right arrangement into a top-bottom one.
Point swap_xy(Point p) {
  return {p.y, p.x};
}

// The figures of `path` (each from its move-to) in the opposite order.
BezPath figures_reversed(const BezPath& path) {
  std::vector<BezPath> figures;
  for (const PathEl& el : path.elements()) {
    // Each move opens a new figure. The path must therefore begin with a move, or back() on the
    // next line would be called on an empty vector.
    if (std::holds_alternative<geometry::MoveTo>(el)) figures.emplace_back();
    figures.back().push(el);
  }
  BezPath out;
  // Only the figures change places; inside each one the elements keep their order, so its move
  // still comes first and its close last.
  for (auto f = figures.rbegin(); f != figures.rend(); ++f) {
    for (const PathEl& el : f->elements()) out.push(el);
  }
  return out;
}

::testing::AssertionResult same_elements(const BezPath& actual, const BezPath& expected,
                                         double tolerance = 1e-9) {
  // Comes first so that indexing `expected` in the loop stays in range, and prints the whole
  // actual path because a count alone says little.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure()
           << actual.size() << " elements instead of " << expected.size() << ": " << geometry::to_svg(actual);
  }
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const PathEl& a = actual.elements()[i];
    const PathEl& e = expected.elements()[i];
    // Equal kinds also mean equally many points, which is what lets the inner loop index `pe` by
    // the size of `pa`.
    if (a.index() != e.index())
      return ::testing::AssertionFailure() << "element " << i << " is of another kind";
    const std::vector<Point> pa = points_of(a), pe = points_of(e);
    for (std::size_t k = 0; k < pa.size(); ++k) {
      // The tolerance is absolute and applies to each coordinate on its own. The default of 1e-9
      // grid units absorbs rounding from rotations and decimal text, far below any visible shift.
      if (std::abs(pa[k].x - pe[k].x) > tolerance || std::abs(pa[k].y - pe[k].y) > tolerance) {
        return ::testing::AssertionFailure()
               << "element " << i << " point " << k << " is (" << pa[k].x << ", " << pa[k].y << "), not ("
               << pe[k].x << ", " << pe[k].y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Text that does not parse records a failure and gives an empty path, so the test goes on to its
// other cases instead of dereferencing an empty result.
BezPath svg(std::string_view data) {
  auto p = geometry::parse_svg(data);
  EXPECT_TRUE(p) << data;
  return p ? *p : BezPath{};
}

// Control points are included and closes add nothing. An index here equals the element index only
// while the path consists of moves and lines, which the arc test relies on.
std::vector<Point> all_points(const BezPath& path) {
  std::vector<Point> out;
  for (const PathEl& el : path.elements()) {
    for (Point p : points_of(el)) out.push_back(p);
  }
  return out;
}

TEST(CircleBuilder, IsAPolygonFromTheRightmostPointRunningClockwise) {
  const BezPath c = path_circle(12, 12, 5, 20);
  // One move and 20 lines. There is no close: the last line runs back to the start by itself. The
  // assertion also guards the fixed indices below.
  ASSERT_EQ(c.size(), 21u);
  const auto* first = std::get_if<geometry::MoveTo>(&c.elements()[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->p, (Point{17, 12}));
  // One step is 360 / 20 = 18 degrees, so the point is 12 + 5 cos 18° = 16.7553 and 12 + 5 sin 18°
  // = 13.5451. With y pointing down, the larger y means clockwise on screen.
  const Point second = std::get<geometry::LineTo>(c.elements()[1]).p;
  EXPECT_NEAR(second.x, 16.7553, 1e-4);
  EXPECT_NEAR(second.y, 13.5451, 1e-4);  // below the first on screen
  // The full turn is compared with a tolerance, since the sine and cosine of a rounded 2π need not
  // bring back exactly (17, 12).
  const Point last = std::get<geometry::LineTo>(c.elements()[20]).p;
  EXPECT_NEAR(last.x, 17, 1e-12);
  EXPECT_NEAR(last.y, 12, 1e-12);
  for (std::size_t i = 1; i < c.size(); ++i)
    EXPECT_TRUE(std::holds_alternative<geometry::LineTo>(c.elements()[i]));
  for (Point p : all_points(c)) EXPECT_NEAR(std::hypot(p.x - 12, p.y - 12), 5, 1e-12);
}

// Not even a lone move is left behind, so the result counts as empty.
TEST(CircleBuilder, NoSegmentsMakeNoFigure) {
  EXPECT_TRUE(path_circle(12, 12, 5, 0).empty());
}

TEST(Drawings, ElementCounts) {
  const struct {
    Icon icon;
    std::size_t elements;
  } cases[] = {
      {Icon::Search, 27},  // 25 for the lens, 2 for the handle
      {Icon::Info, 37},   {Icon::Error, 37},    {Icon::Palette, 75},
      {Icon::Record, 21}, {Icon::Settings, 34},  // 16 points and a close, then a circle of 16 segments
  };
  // A circle of n segments takes n + 1 elements. Record's 20 segments make 21, and Settings has 16
  // points, a close and 17 elements of hub, 34 in all.
  for (const auto& c : cases) EXPECT_EQ(c.icon.path().size(), c.elements) << c.icon.name();
}

TEST(Drawings, WrittenOutInFull) {
  const struct {
    Icon icon;
    std::string_view svg;
  } cases[] = {
      {Icon::Check, "M 5,13 L 10,18 L 20,6"},
      {Icon::X, "M 6,6 L 18,18 M 18,6 L 6,18"},
      {Icon::Plus, "M 12,5 L 12,19 M 5,12 L 19,12"},
      {Icon::Minus, "M 5,12 L 19,12"},
      {Icon::ChevronUp, "M 6,14 L 12,8 L 18,14"},
      {Icon::ChevronRight, "M 10,6 L 16,12 L 10,18"},
      {Icon::ChevronDown, "M 18,10 L 12,16 L 6,10"},
      {Icon::ChevronLeft, "M 14,18 L 8,12 L 14,6"},
      {Icon::Play, "M 8,5 L 8,19 L 18,12 Z"},
      {Icon::Trash,
       "M 4,6 L 20,6 M 9,6 L 9,4 L 15,4 L 15,6 M 6,6 L 7,21 L 17,21 L 18,6 M 10,10 L 10,17 M 14,10 L 14,17"},
      {Icon::SkipForward, "M 7,6 L 7,18 L 16,12 Z M 17,6 L 17,18"},
      {Icon::SkipBack, "M 7,6 L 7,18 M 17,6 L 17,18 L 8,12 Z"},
      {Icon::Volume,
       "M 3,9 L 8,9 L 12,5 L 12,19 L 8,15 L 3,15 Z M 15,9 Q 17.5,12 15,15 M 17.5,7 Q 21.5,12 17.5,17"},
      {Icon::VolumeMute, "M 3,9 L 8,9 L 12,5 L 12,19 L 8,15 L 3,15 Z M 15,9 L 21,15 M 21,9 L 15,15"},
      {Icon::File, "M 6,3 L 14,3 L 19,8 L 19,21 L 6,21 Z M 14,3 L 14,8 L 19,8"},
      {Icon::FileText,
       "M 6,3 L 14,3 L 19,8 L 19,21 L 6,21 Z M 14,3 L 14,8 L 19,8 M 8.5,12 L 16.5,12 M 8.5,15 L 16.5,15 M "
       "8.5,18 L "
       "13.5,18"},
      {Icon::Marquee,
       "M 4,7.5 L 4,4 L 7.5,4 M 10.5,4 L 13.5,4 M 16.5,4 L 20,4 L 20,7.5 M 20,10.5 L 20,13.5 M 20,16.5 L "
       "20,20 L "
       "16.5,20 M 13.5,20 L 10.5,20 M 7.5,20 L 4,20 L 4,16.5 M 4,13.5 L 4,10.5"},
      {Icon::SelectAll,
       "M 4,7.5 L 4,4 L 7.5,4 M 10.5,4 L 13.5,4 M 16.5,4 L 20,4 L 20,7.5 M 20,10.5 L 20,13.5 M 20,16.5 L "
       "20,20 L "
       "16.5,20 M 13.5,20 L 10.5,20 M 7.5,20 L 4,20 L 4,16.5 M 4,13.5 L 4,10.5 M 8,12 L 11,15 L 16.5,8.5"},
      {Icon::Circle,
       "M 3.5,12 C 3.5,8.41 7.31,5.5 12,5.5 C 16.69,5.5 20.5,8.41 20.5,12 C 20.5,15.59 16.69,18.5 12,18.5 C "
       "7.31,18.5 "
       "3.5,15.59 3.5,12 Z"},
      {Icon::RoundedSquare,
       "M 8,4 L 16,4 C 18.2,4 20,5.8 20,8 L 20,16 C 20,18.2 18.2,20 16,20 L 8,20 C 5.8,20 4,18.2 4,16 L 4,8 "
       "C 4,5.8 "
       "5.8,4 8,4 Z"},
      {Icon::RotateCw,
       "M 19,12 C 19,15.87 15.87,19 12,19 C 8.13,19 5,15.87 5,12 C 5,8.13 8.13,5 12,5 M 9.2,2.3 L 12.4,5 L "
       "9.2,7.7"},
      {Icon::RotateCcw,
       "M 5,12 C 5,15.87 8.13,19 12,19 C 15.87,19 19,15.87 19,12 C 19,8.13 15.87,5 12,5 M 14.8,2.3 L 11.6,5 "
       "L "
       "14.8,7.7"},
      {Icon::Sparkle, "M 12,3 L 13.7,10.3 L 21,12 L 13.7,13.7 L 12,21 L 10.3,13.7 L 3,12 L 10.3,10.3 Z"},
      {Icon::Heart,
       "M 12,20.5 C 3,14.5 2,10.5 3.5,7.5 C 5.5,3.5 10.5,4 12,8 C 13.5,4 18.5,3.5 20.5,7.5 C 22,10.5 21,14.5 "
       "12,20.5 "
       "Z"},
  };
  // The expected text is parsed into the same element types, so it fixes where a figure starts and
  // which way it runs. ChevronDown must start at (18, 10), although starting at (6, 10) would look
  // alike.
  for (const auto& c : cases) EXPECT_TRUE(same_elements(c.icon.path(), svg(c.svg))) << c.icon.name();
}

TEST(Drawings, ChevronsAreTheUpwardOneTurnedClockwise) {
  const BezPath up = Icon(Icon::ChevronUp).path();
  const struct {
    Icon icon;
    double degrees;
  } cases[] = {{Icon::ChevronRight, 90}, {Icon::ChevronDown, 180}, {Icon::ChevronLeft, 270}};
  for (const auto& c : cases) {
    // The turn is about the grid's middle, and a positive angle is clockwise because y points
    // down. At 90 degrees the upward chevron's first point (6, 14) goes to (10, 6), the first
    // point of ChevronRight.
    const geometry::Affine turn =
        geometry::Affine::rotate_about(c.degrees * std::numbers::pi / 180, {12, 12});
    EXPECT_TRUE(same_elements(c.icon.path(), up.transformed(turn))) << c.icon.name();
  }
}

TEST(Drawings, BorrowedFiguresComeFirstUnchanged) {
  const BezPath file = Icon(Icon::File).path(), file_text = Icon(Icon::FileText).path();
  // Five points and a close for the sheet, then three elements for the folded corner. FileText
  // must repeat these nine exactly, without a tolerance, before its text lines.
  ASSERT_EQ(file.size(), 9u);
  EXPECT_TRUE(std::equal(file.elements().begin(), file.elements().end(), file_text.elements().begin()));
  const BezPath marquee = Icon(Icon::Marquee).path(), select_all = Icon(Icon::SelectAll).path();
  // The eight dashed pieces take 20 elements, and SelectAll adds its three-element tick after
  // them. std::equal is given no end for the second range, so SelectAll must be at least this
  // long.
  ASSERT_EQ(marquee.size(), 20u);
  EXPECT_TRUE(
      std::equal(marquee.elements().begin(), marquee.elements().end(), select_all.elements().begin()));
}

TEST(Drawings, FlaggedFormsMirrorTheirPartner) {
  const auto path = [](Icon::Id id) { return Icon(id).path(); };
  // Mirroring alone is not enough: SkipForward gives the triangle and then the bar, while SkipBack
  // starts with the bar. Mirrored, the bar at x = 17 moves to 7 and the triangle's tip from 16 to
  // 8, and reversing the figures then puts the bar first.
  EXPECT_TRUE(
      same_elements(path(Icon::SkipBack), figures_reversed(mapped(path(Icon::SkipForward), mirror_x))));
  EXPECT_TRUE(same_elements(path(Icon::Rewind), figures_reversed(mapped(path(Icon::FastForward), mirror_x))));
  // No reordering here, as both forms draw the arc first and the arrowhead second.
  EXPECT_TRUE(same_elements(path(Icon::RotateCcw), mapped(path(Icon::RotateCw), mirror_x)));
  EXPECT_TRUE(same_elements(path(Icon::MirrorV), mapped(path(Icon::Mirror), swap_xy)));
  // The mute form keeps the speaker figure and only replaces the waves.
  const BezPath volume = path(Icon::Volume), mute = path(Icon::VolumeMute);
  // Seven elements are the speaker's six points and its close. They are compared exactly, and what
  // follows them is free to differ.
  EXPECT_TRUE(std::equal(volume.elements().begin(), volume.elements().begin() + 7, mute.elements().begin()));
}

TEST(Drawings, EveryFigureStartsWithAMoveAndStaysInTheGrid) {
  for (std::size_t i = 0; i < Icon::COUNT; ++i) {
    // Dereferencing the optional relies on from_index accepting each index below COUNT.
    const Icon icon = *Icon::from_index(i);
    const BezPath path = icon.path();
    // An assertion rather than an expectation, because front() on the next line needs at least one
    // element.
    ASSERT_FALSE(path.empty()) << icon.name();
    EXPECT_TRUE(std::holds_alternative<geometry::MoveTo>(path.elements().front())) << icon.name();
    // Written as k + 1 < size so that the element after k can be read. A close at the very end of
    // the path has nothing after it and is accepted.
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
      if (std::holds_alternative<geometry::ClosePath>(path.elements()[k])) {
        EXPECT_TRUE(std::holds_alternative<geometry::MoveTo>(path.elements()[k + 1]))
            << icon.name() << " " << k;
      }
    }
    // Only three drawings reach past 2 to 22, and none past 1.8 to 23.
    const bool wide = icon == Icon::FolderOpen || icon == Icon::Bandage || icon == Icon::Duplicate;
    const double low = wide ? 1.8 : 2, high = wide ? 23 : 22;
    bool outside_narrow = false;
    // Control points are tested too, which covers the curves between them: a Bézier curve never
    // leaves the hull of its points, so points inside the box keep the whole outline inside it.
    for (Point p : all_points(path)) {
      EXPECT_TRUE(p.x >= low && p.x <= high && p.y >= low && p.y <= high)
          << icon.name() << " (" << p.x << ", " << p.y << ")";
      outside_narrow |= p.x < 2 || p.x > 22 || p.y < 2 || p.y > 22;
    }
    // Works both ways. A narrow icon that strays past 2 to 22 fails, and so does one of the three
    // wide ones once it no longer does, which keeps that list exact.
    EXPECT_EQ(outside_narrow, wide) << icon.name();
  }
}

TEST(Drawings, SquareAndCircleAreNotSquare) {
  const geometry::Rect square = Icon(Icon::Square).path().bounding_box();
  EXPECT_DOUBLE_EQ(square.width(), 17);
  EXPECT_DOUBLE_EQ(square.height(), 12);
  // The outline runs from 3.5 to 20.5 across and from 5.5 to 18.5 down, hence 17 by 13. The
  // tolerance allows for rounding in the bounds of the curves.
  const geometry::Rect circle = Icon(Icon::Circle).path().bounding_box();
  EXPECT_NEAR(circle.width(), 17, 1e-9);
  EXPECT_NEAR(circle.height(), 13, 1e-9);
}

TEST(Drawings, GearAlternatesEightTeethAroundAHub) {
  const BezPath gear = Icon(Icon::Settings).path();
  ASSERT_EQ(gear.size(), 34u);
  EXPECT_EQ(std::get<geometry::MoveTo>(gear.elements()[0]).p, (Point{21.5, 12}));
  // Even points are tooth tips at radius 9.5 and odd ones valleys at 6.5, eight of each. The first
  // tip lies at 12 + 9.5 = 21.5.
  for (std::size_t k = 0; k < 16; ++k) {
    const Point p = points_of(gear.elements()[k]).at(0);
    EXPECT_NEAR(std::hypot(p.x - 12, p.y - 12), k % 2 == 0 ? 9.5 : 6.5, 1e-12) << k;
  }
  EXPECT_TRUE(std::holds_alternative<geometry::ClosePath>(gear.elements()[16]));
  // The 17 elements after the outline's close are one move and 16 lines. They are compared exactly
  // with the circle builder's own result.
  const BezPath hub(std::vector<PathEl>(gear.elements().begin() + 17, gear.elements().end()));
  EXPECT_EQ(hub, path_circle(12, 12, 3, 16));
}

TEST(Drawings, ArcsOfPowerAndRefresh) {
  const BezPath power = Icon(Icon::Power).path();
  // Stops the test on another size, since the fixed indices up to 30 below would otherwise read
  // past the end.
  ASSERT_EQ(power.size(), 31u);  // 29 arc points, then the stroke through the gap
  const std::vector<Point> pp = all_points(power);
  // The arc starts and ends 3.66 to either side of x = 12 at the same height, leaving an even gap
  // at the top for the upright stroke. Its centre is (12, 13), one unit below the grid's middle.
  EXPECT_NEAR(pp.front().x, 15.66, 0.005);
  EXPECT_NEAR(pp.front().y, 7.03, 0.005);
  EXPECT_NEAR(pp[28].x, 8.34, 0.005);
  EXPECT_NEAR(pp[28].y, 7.03, 0.005);
  for (std::size_t k = 0; k < 29; ++k) EXPECT_NEAR(std::hypot(pp[k].x - 12, pp[k].y - 13), 7, 1e-12);
  EXPECT_TRUE(
      same_elements(BezPath({power.elements().begin() + 29, power.elements().end()}), svg("M 12,4 L 12,12")));

  const BezPath refresh = Icon(Icon::Refresh).path();
  ASSERT_EQ(refresh.size(), 28u);  // 25 arc points, then the arrowhead
  const std::vector<Point> rp = all_points(refresh);
  // Where the arc ends, at distance 7 from (12, 12). It is written to four decimals, so the checks
  // against it allow 1e-4.
  const Point e{7.8805, 17.6595};
  EXPECT_NEAR(rp[24].x, e.x, 1e-4);
  EXPECT_NEAR(rp[24].y, e.y, 1e-4);
  EXPECT_TRUE(std::holds_alternative<geometry::MoveTo>(refresh.elements()[25]));
  // The arrowhead is laid out relative to the arc's end and has its tip exactly there: (6.2805,
  // 15.7595), then the end itself, then (10.0805, 16.9595).
  const Point head[] = {{e.x - 1.6, e.y - 1.9}, e, {e.x + 2.2, e.y - 0.7}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(rp[25 + k].x, head[k].x, 1e-4) << k;
    EXPECT_NEAR(rp[25 + k].y, head[k].y, 1e-4) << k;
  }
}

}  // namespace
