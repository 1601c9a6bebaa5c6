/*
 * Checks the maths by direct calls and the scroll body by building it and calling its handlers by
 * hand. Messages are floats and the callback returns its argument, so a message is the delta
 * itself. `body` goes through the public template, and `Parts` finds the nodes by child index, so
 * a new order of children breaks these tests. The last test alone runs layout and painting,
 * because the height cell is written by a painter. Expected numbers rest on the defaults of
 * `ScrollPalette`, such as the line step of 48.
 */
#include "quorbel_widget_scroll/scroll.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quorbel_widget_testing/headless.hpp"

namespace {
using namespace quorbel_widget_scroll;

using quorbel_compositor::ViewNode;
using View = quorbel_compositor::View<float>;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The body's parts: body -> viewport -> (content wrapper, track -> thumb).
struct Parts {
  // The accessors return references into this node, so they last as long as the `Parts` does. A
  // chain on a temporary, such as `body(...).wrapper()`, has to be used up within the same
  // expression.
  ViewNode body;
  const ViewNode& viewport() const { return body.children.at(0); }
  const ViewNode& wrapper() const { return viewport().children.at(0); }
  // The content wrapper is child 0 in every build; a second child exists just when the content
  // overflows.
  bool has_track() const { return viewport().children.size() > 1; }
  const ViewNode& track() const { return viewport().children.at(1); }
  const ViewNode& thumb() const { return track().children.at(0); }

  // The message (the delta itself) and the handed-back vertical rest of a wheel turn.
  std::pair<std::optional<float>, float> wheel(float dy) const {
    // The 0.5 is a sideways turn, which a vertical scroller must hand back untouched.
    auto t = viewport().rare->on_scroll_take(0.5f, dy);
    EXPECT_EQ(t.rest_dx, 0.5f);
    return {t.msg ? std::optional(t.msg->get<float>()) : std::nullopt, t.rest_dy};
  }
  std::optional<float> click_track(float y) const {
    // The track's handler looks at y alone; the rest is a plausible x, the track's width and the
    // viewport's height.
    auto m = track().rare->on_click_at(5, y, 10, viewport().style_or_default().size.height.value);
    return m ? std::optional(m->get<float>()) : std::nullopt;
  }
  std::optional<float> drag(bool ended, float dy) const {
    // The 3 is sideways movement, which the thumb ignores.
    auto m = thumb().rare->draggable(ended, 3, dy);
    return m ? std::optional(m->get<float>()) : std::nullopt;
  }
};

Parts body(float content_height, float offset, float viewport,
           std::optional<AltoVisible> cell = std::nullopt) {
  const ScrollState<float> state{ScrollFn<float>([](float d) { return d; }), offset, viewport};
  // The height is given twice: as a style for layout, and below as the argument from which the
  // scroll range is worked out. The builder does not measure the content.
  View content = View().style([&](layout::Style& s) {
    s.size = {layout::Dimension::percent(1), layout::Dimension::length(content_height)};
  });
  return {cuerpo_scrolleable(std::move(content), content_height, state, std::move(cell), ScrollPalette{})
              .into_node()};
}

// For 10000 in 100 the proportional thumb would be 1 long and is raised to 28. That leaves 72 of
// travel for 9900 of scrolling, hence 137.5. An offset past the end keeps the thumb at the bottom,
// and NaN puts it at the top.
TEST(ThumbGeometry, MinimumLengthTravelAndRatio) {
  const struct {
    float offset, content, viewport;
    ThumbGeometry expected;
  } cases[] = {
      {0, 10000, 100, {28, 0, 137.5f}},
      {9900, 10000, 100, {28, 72, 137.5f}},
      {20000, 10000, 100, {28, 72, 137.5f}},
      {NaN, 10000, 100, {28, 0, 137.5f}},
      {0, 400, 100, {28, 0, 300.0f / 72}},  // a quarter of 100 is below the minimum
      {150, 200, 100, {50, 50, 2}},         // half the content shows: half the track
      {0, 100, 20, {20, 0, 0}},             // shorter than 28: the whole viewport, no travel
      {0, 100, 100, {100, 0, 0}},           // nothing to scroll
      {0, 0, 100, {100, 0, 0}},
      {0, -5, 100, {100, 0, 0}},
  };
  for (const auto& c : cases) {
    const ThumbGeometry g = thumb_geometry(c.offset, c.content, c.viewport);
    EXPECT_FLOAT_EQ(g.len, c.expected.len) << c.offset << " " << c.content << " " << c.viewport;
    EXPECT_FLOAT_EQ(g.pos, c.expected.pos) << c.offset << " " << c.content << " " << c.viewport;
    EXPECT_FLOAT_EQ(g.ratio, c.expected.ratio) << c.offset << " " << c.content << " " << c.viewport;
  }
}

// The suite's name ends in DeathTest so that googletest runs it ahead of the ordinary suites. The
// patterns are regular expressions searched for in the dying process's error output.
TEST(ScrollMathsDeathTest, UnknownViewportAndInvertedHeaderStopTheProgram) {
  EXPECT_DEATH(thumb_geometry(0, 100, NaN), "min > max, or either was NaN. min = 28, max = NaN");
  EXPECT_DEATH(collapsed_height(0, 10, 20), "min > max, or either was NaN. min = 20, max = 10");
  EXPECT_DEATH(collapsed_height(0, NaN, 20), "min = 20, max = NaN");
}

TEST(ScrollMaths, ClampFlingApproachPullCollapseAndFade) {
  EXPECT_EQ(clamp_offset(-3, 500, 100), 0);
  EXPECT_EQ(clamp_offset(450, 500, 100), 400);
  // Content shorter than the viewport has a range of 0, so whatever the offset, the result is the
  // top.
  EXPECT_EQ(clamp_offset(50, 80, 100), 0);

  // A decay of 1 takes the branch without the logarithm: 100 · 0.5 = 50.
  const FlingStep kept = fling_step(100, 0.5f, 1);
  EXPECT_FLOAT_EQ(kept.velocity, 100);
  EXPECT_FLOAT_EQ(kept.distance, 50);
  const FlingStep halved = fling_step(100, 1, 0.5f);
  EXPECT_FLOAT_EQ(halved.velocity, 50);
  EXPECT_FLOAT_EQ(halved.distance, -50 / std::log(0.5f));  // the integral of 100 · 0.5^t over one unit
  const FlingStep stopped = fling_step(100, 1, 0);         // decay 0 counts as 1e-6
  // A millionth of 100 is left after one unit, and the distance comes to about 7.24.
  EXPECT_NEAR(stopped.velocity, 1e-4, 1e-7);
  EXPECT_NEAR(stopped.distance, (1e-6 - 1) * 100 / std::log(1e-6), 1e-3);
  EXPECT_FLOAT_EQ(fling_step(100, -1, 0.5f).velocity, 100);  // time never runs backwards

  // 9.4 leaves 0.6 to go, just too far to snap.
  EXPECT_FLOAT_EQ(approach(0, 10, 0.94f), 9.4f);
  EXPECT_EQ(approach(0, 10, 0.96f), 10);  // within half a pixel: snaps
  // A fraction above 1 counts as 1 and one below 0 as 0, so a step neither overshoots nor moves
  // away from the target.
  EXPECT_EQ(approach(0, 10, 5), 10);
  EXPECT_EQ(approach(4, 10, -1), 4);

  EXPECT_EQ(pull_progress(30, 0), 0);
  EXPECT_EQ(pull_progress(30, 60), 0.5f);
  EXPECT_EQ(pull_progress(90, 60), 1);
  EXPECT_EQ(pull_progress(-9, 60), 0);

  // A scroll above the top, as in an overscroll, does not stretch the header beyond its full
  // height.
  EXPECT_EQ(collapsed_height(-20, 120, 40), 120);
  EXPECT_EQ(collapsed_height(30, 120, 40), 90);
  EXPECT_EQ(collapsed_height(500, 120, 40), 40);
  // The range is 120 - 40 = 80, and 40 is half of it.
  EXPECT_EQ(collapse_fraction(40, 120, 40), 0.5f);
  EXPECT_EQ(collapse_fraction(400, 120, 40), 1);
  EXPECT_EQ(collapse_fraction(-5, 120, 40), 0);
  EXPECT_EQ(collapse_fraction(0, 40, 40), 1);

  EXPECT_EQ(thumb_autohide_alpha(0), 1);
  EXPECT_EQ(thumb_autohide_alpha(1.2f), 1);
  // (1.6 - 1.4) / 0.4 is 0.5 up to rounding. At 1.6 the same float is subtracted from itself, so
  // the next check can be exact.
  EXPECT_NEAR(thumb_autohide_alpha(1.4f), 0.5f, 1e-5);
  EXPECT_EQ(thumb_autohide_alpha(1.6f), 0);
  EXPECT_EQ(thumb_autohide_alpha(9), 0);
}

TEST(VisibleSize, NegativeOrUnknownStoresZeroAndCopiesShare) {
  const AltoVisible cell;
  // Both are const, yet writes through one show in the other, since they share one float.
  const AltoVisible copy = cell;
  EXPECT_EQ(cell.px(), 0);
  copy.escribir(42);
  EXPECT_EQ(cell.px(), 42);
  cell.escribir(-3);
  EXPECT_EQ(copy.px(), 0);
  cell.escribir(NaN);
  EXPECT_EQ(copy.px(), 0);

  const TamanoVisible size;
  // The two sides are stored separately: an unknown width becomes 0 and leaves the height alone.
  size.escribir(NaN, 7);
  EXPECT_EQ(size.px(), std::make_pair(0.0f, 7.0f));
}

// The rest is in wheel units and keeps the turn's sign: up from 20, a turn of -1 wants -48, takes
// -20 and hands back -28 / 48. Content that fits but was left scrolled can still be brought back
// up, though not moved further down.
TEST(ScrollWheel, TakesWhatFitsAndHandsBackTheRest) {
  const struct {
    const char* what;
    float content, offset, viewport, dy;
    std::optional<float> msg;
    float rest;
  } cases[] = {
      {"down, 30 left", 130, 0, 100, 1, 30, (48 - 30) / 48.0f},
      {"down, room for all", 1000, 0, 100, 1, 48, 0},
      {"up at the top", 130, 0, 100, -1, std::nullopt, -1},
      {"up from 20", 130, 20, 100, -1, -20, -28 / 48.0f},
      {"short content, at the top", 50, 0, 100, 1, std::nullopt, 1},
      {"short content left scrolled", 50, 20, 100, -1, -20, -28 / 48.0f},
      {"a negative offset counts as 0", 130, -15, 100, -1, std::nullopt, -1},
      {"an empty viewport has offset 0", 130, 50, 0, -1, std::nullopt, -1},
      {"no turn", 130, 10, 100, 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const auto [msg, rest] = body(c.content, c.offset, c.viewport).wheel(c.dy);
    EXPECT_EQ(msg, c.msg) << c.what;
    EXPECT_FLOAT_EQ(rest, c.rest) << c.what;
  }
}

TEST(ScrollBody, ContentMovesUpByTheEffectiveOffset) {
  const struct {
    float offset, viewport, top;
  } cases[] = {{40, 100, -40}, {-15, 100, 0}, {40, 0, 0}, {40, -5, 0}};
  // An effective offset of 0 gives an inset of -0, which compares equal to 0.
  for (const auto& c : cases)
    EXPECT_EQ(body(500, c.offset, c.viewport).wrapper().style_or_default().inset.top.value, c.top);

  const Parts p = body(500, 40, 100);
  EXPECT_TRUE(p.viewport().clip);
  EXPECT_EQ(p.viewport().style_or_default().size.height, layout::Dimension::length(100));
  // Together these three let the parent decide the body's height, whatever the viewport inside
  // measures.
  EXPECT_EQ(p.body.style_or_default().flex_grow, 1);
  EXPECT_EQ(p.body.style_or_default().flex_basis, layout::Dimension::length(0));
  EXPECT_EQ(p.body.style_or_default().min_size.height, layout::Dimension::length(0));
}

TEST(ScrollBody, NoTrackWithoutSomethingToScroll) {
  EXPECT_FALSE(body(100, 0, 100).has_track());
  EXPECT_FALSE(body(0, 0, 100).has_track());
  // One pixel of overflow is enough for a track.
  EXPECT_TRUE(body(101, 0, 100).has_track());
}

TEST(ScrollBody, TrackPagesAndThumbDragsByTheRatio) {
  // 10 000 in 100 at offset 4 950: the thumb is 28 long at 36.
  const Parts p = body(10000, 4950, 100);
  // Stops here if the track is missing, as the lines below reach into it.
  ASSERT_TRUE(p.has_track());
  // 4950 is half of the 9900 that can be scrolled, so the thumb sits at half of its 72 of travel.
  EXPECT_EQ(p.thumb().style_or_default().inset.top.value, 36);
  EXPECT_EQ(p.thumb().style_or_default().size.height.value, 28);
  EXPECT_EQ(p.thumb().background, ScrollPalette{}.thumb.multiplied_alpha(0.55f));
  EXPECT_EQ(p.thumb().hover_background, ScrollPalette{}.thumb_hover);
  EXPECT_EQ(p.thumb().corner_radius, 5);
  EXPECT_EQ(*p.track().semantics->label, "Barra de desplazamiento");
  // The thumb covers 36 to 64: 10 lies above it, 80 below and 50 on it. A page is 0.9 · 100.
  EXPECT_EQ(p.click_track(10), -90);
  EXPECT_EQ(p.click_track(80), 90);
  EXPECT_EQ(p.click_track(50), std::nullopt);
  EXPECT_EQ(p.drag(false, 1), 137.5f);
  EXPECT_EQ(p.drag(false, -2), -275);
  EXPECT_EQ(p.drag(true, 1), std::nullopt);

  // A viewport shorter than the minimum thumb: no travel, so dragging scrolls nothing.
  EXPECT_EQ(body(100, 0, 20).drag(false, 5), 0);
}

TEST(ScrollBody, CellReceivesTheLaidOutHeightAtPaint) {
  const AltoVisible cell;
  // A value no layout here would produce, so that a write at the wrong stage shows.
  cell.escribir(999);
  Parts p = body(500, 0, 100, cell);
  View parent = View()
                    .style([](layout::Style& s) {
                      // 160 differs from the viewport's 100, which tells the body's own height
                      // from the viewport's.
                      s.size = {layout::Dimension::length(200), layout::Dimension::length(160)};
                      s.flex_direction = layout::FlexDirection::Column;
                    })
                    .children(View(std::move(p.body)));
  // The body was moved into the parent above, so `p` must not be used from here on.
  const auto laid = quorbel_widget_testing::lay_out(std::move(parent).into_node(), 200, 160);
  EXPECT_EQ(cell.px(), 999);  // layout writes nothing
  quorbel_widget_testing::render(laid, 200, 160, scene::palette::BLACK);
  EXPECT_EQ(cell.px(), 160);
}

}  // namespace
