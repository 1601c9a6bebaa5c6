// The cords canvas painted headless: the rule, the empty-store hint, the
// cords and their knots where the layout puts them.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>

#include "env/env.hpp"
#include "notebook.hpp"
#include "quorbel_text/typesetter.hpp"
#include "quorbel_widget_testing/headless.hpp"
#include "scene/scene.hpp"
#include "vormo_app/canvas_painter.hpp"
#include "vormo_app/panels.hpp"

namespace {

using vormo_test::Notebook;
namespace msg = vormo_app::modelo::msg;
namespace panels = vormo_app::panels;

constexpr std::uint32_t W = 800;
constexpr std::uint32_t H = 400;
constexpr float PAD = 4;  // the canvas sits this far inside its box

scene::RgbaImage painted(const vormo_app::modelo::Model& model) {
  panels::ViewTables tables;
  auto laid = quorbel_widget_testing::lay_out(panels::cuerdas_panel(model, tables, {}).into_node(), W, H);
  return quorbel_widget_testing::render(laid, W, H, scene::palette::BLACK);
}

std::array<std::uint8_t, 4> rgba(const scene::Color& c) {
  const std::uint32_t packed = c.to_rgba8_packed();
  return {static_cast<std::uint8_t>(packed >> 24), static_cast<std::uint8_t>(packed >> 16),
          static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed)};
}

bool near(std::array<std::uint8_t, 4> a, std::array<std::uint8_t, 4> b) {
  for (int i = 0; i < 3; ++i) {
    if (std::abs(int(a[i]) - int(b[i])) > 3) return false;
  }
  return true;
}

// Pixels of the box [x0, x1) × [y0, y1) that are not the colour.
int differing(const scene::RgbaImage& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
              std::uint32_t y1, const scene::Color& colour) {
  int n = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) n += !near(img.pixel(x, y), rgba(colour));
  }
  return n;
}

TEST(CordsCanvas, AnEmptyStoreShowsTheRuleAndTheHintOnly) {
  Notebook nb;
  nb.note("suelta");
  const auto img = painted(nb.model);
  const auto& p = nb.model.theme.palette;
  const auto canvas = p[2];
  // The rule across the whole width, a band 3 high at y 34.
  EXPECT_FALSE(near(img.pixel(20, PAD + 34), rgba(canvas)));
  EXPECT_FALSE(near(img.pixel(W - 20, PAD + 34), rgba(canvas)));
  // The hint, its top-left at (w / 2 - 240, 0.42 h).
  const float cw = W - 2 * PAD, ch = H - 2 * PAD;
  const auto hx = static_cast<std::uint32_t>(PAD + cw * 0.5f - 240),
             hy = static_cast<std::uint32_t>(PAD + ch * 0.42f);
  EXPECT_GT(differing(img, hx, hy, hx + 400, hy + 16, canvas), 50);
  // Nothing where a first cord would hang, nor anywhere else.
  EXPECT_EQ(differing(img, PAD + 40, PAD + 40, PAD + 300, hy - 4, canvas), 0);
  EXPECT_EQ(differing(img, PAD + 2, hy + 24, W - PAD - 2, H - PAD - 2, canvas), 0);
}

TEST(CordsCanvas, ACordHangsItsKnotsFromTheRule) {
  Notebook nb;
  const auto cord = nb.cord("vormo", vormo_app::estado::now_secs());
  for (int i = 0; i < 3; ++i)
    nb.model.store.anudar(nb.note("n" + std::to_string(i), "", vormo_app::estado::now_secs()), cord);
  const auto img = painted(nb.model);
  const auto layout = vormo_app::cuerdas::layout_cuerdas(nb.model, nb.model.canvas_size.height,
                                                         vormo_app::estado::now_secs());
  ASSERT_EQ(layout.size(), 1u);
  ASSERT_EQ(layout[0].nudos.size(), 3u);
  for (const auto& knot : layout[0].nudos) {
    // A filled knot of radius 5: its centre in the cord's colour.
    EXPECT_TRUE(near(img.pixel(PAD + 90 + 3, PAD + knot.y), rgba(layout[0].color))) << knot.y;
  }
  // No hint, and nothing below the last knot.
  EXPECT_EQ(differing(img, PAD + 200, PAD + 60, W - PAD - 2, H - PAD - 2, nb.model.theme.palette[2]), 0);
}

// The line a cord hangs by stops above its name and starts again below it: no
// stroke crosses the letters.
TEST(CordsCanvas, ACordsLineLeavesItsNameClear) {
  Notebook nb;
  const auto cord = nb.cord("vormo", vormo_app::estado::now_secs());
  nb.model.store.anudar(nb.note("n", "", vormo_app::estado::now_secs()), cord);
  const auto img = painted(nb.model);
  const auto layout = vormo_app::cuerdas::layout_cuerdas(nb.model, nb.model.canvas_size.height,
                                                         vormo_app::estado::now_secs());
  ASSERT_EQ(layout.size(), 1u);
  const auto x = static_cast<std::uint32_t>(PAD + layout[0].x);
  const auto line = img.pixel(x, PAD + 70);  // between the name and the first knot
  ASSERT_FALSE(near(line, rgba(nb.model.theme.palette[2])));
  EXPECT_TRUE(near(img.pixel(x, PAD + 40), line));  // between the rule and the name
  // The name's box: 46 to 57.5 below the canvas's top.
  for (std::uint32_t y = PAD + 46; y < PAD + 58; ++y) EXPECT_FALSE(near(img.pixel(x, y), line)) << y;
}

// The resonance panel stands where the empty store's hint is written: the hint
// gives way rather than run under the panel's edge.
TEST(CordsCanvas, TheHintGivesWayToTheResonancePanel) {
  Notebook nb;
  const auto note = nb.note("suelta");
  nb.model.resonancia = vormo_app::modelo::Resonancia{{}, note, true};
  const auto img = painted(nb.model);
  const auto canvas = nb.model.theme.palette[2];
  EXPECT_FALSE(near(img.pixel(20, PAD + 34), rgba(canvas)));  // the rule stays
  EXPECT_EQ(differing(img, PAD + 2, PAD + 40, W - PAD - 2, H - PAD - 2, canvas), 0);
  nb.model.resonancia.reset();
  EXPECT_GT(differing(painted(nb.model), PAD + 2, PAD + 40, W - PAD - 2, H - PAD - 2, canvas), 50);
}

// Cords fade as they age. The canvas kept from frame to frame is painted like one
// made from nothing at every moment of the table; only a cord's visible fading
// shades it again, and no passing of time lays its columns out again.
TEST(CordsCanvas, AKeptCanvasPaintsWhatAFreshOneDoesAsTheClockMoves) {
  using std::chrono::seconds;
  constexpr std::int64_t DAY = 86'400;
  const std::uint64_t start = 1'800'000'000;
  env::FakeClock clock{std::chrono::system_clock::time_point(seconds(start))};
  Notebook nb;
  nb.model.canvas_size = {W - 2 * PAD, H - 2 * PAD};
  const auto fresh_cord = nb.cord("fresca", start);
  nb.model.store.anudar(nb.note("hoy", "", start), fresh_cord);
  const auto idle_cord = nb.cord("quieta", start - 40 * DAY);
  for (int i = 0; i < 3; ++i)
    nb.model.store.anudar(nb.note("vieja " + std::to_string(i), "", start - 20 * DAY - i), idle_cord);
  auto frame = [&](panels::ViewTables& tables) {
    auto laid = quorbel_widget_testing::lay_out(panels::cuerdas_panel(nb.model, tables, {}, clock).into_node(), W, H);
    return quorbel_widget_testing::render(laid, W, H, scene::palette::BLACK);
  };
  (void)frame(nb.side.view);
  const struct {
    const char* change;
    std::int64_t seconds;
    bool shaded_again;
  } moves[] = {
      {"a second on", 1, false},
      {"ten minutes on", 600, false},
      {"ten seconds back", -10, false},
      {"a day on", DAY, true},
      {"a day on again", DAY, true},
      {"thirty days on", 30 * DAY, true},
      {"a year back", -365 * DAY, true},
  };
  for (const auto& move : moves) {
    const auto before = nb.side.view.builds();
    clock.advance(seconds(move.seconds));
    const auto kept = frame(nb.side.view);
    panels::ViewTables none;
    EXPECT_TRUE(kept.pixels == frame(none).pixels) << move.change;
    EXPECT_EQ(nb.side.view.builds().canvas, before.canvas) << move.change;
    EXPECT_EQ(nb.side.view.builds().shades, before.shades + (move.shaded_again ? 1 : 0)) << move.change;
  }
}

TEST(CordsCanvas, NothingIsPaintedIntoAnEmptyRectangle) {
  Notebook nb;
  const auto snapshot = panels::CanvasSnapshot::of(nb.model, 0);
  quorbel_text::Typesetter ts;
  for (const auto& rect : {quorbel_layout::Rect{0, 0, 0, 100}, quorbel_layout::Rect{0, 0, 100, 0}}) {
    scene::Scene s;
    panels::paint_canvas(s, ts, snapshot, rect);
    EXPECT_TRUE(s.encoding().empty());
  }
}

TEST(CordsCanvas, WheelDragAndClickBecomeCanvasMessages) {
  Notebook nb;
  const auto view = panels::cuerdas_panel(nb.model, nb.side.view, {});
  const auto& canvas = view.node().children.at(0);
  ASSERT_TRUE(canvas.rare);
  EXPECT_EQ(canvas.rare->on_scroll(0, 1)->get<vormo_app::modelo::Msg>(),
            vormo_app::modelo::Msg{msg::CanvasScroll{36}});
  EXPECT_EQ(canvas.rare->draggable(false, 12, 3)->get<vormo_app::modelo::Msg>(),
            vormo_app::modelo::Msg{msg::CanvasScroll{-12}});
  EXPECT_FALSE(canvas.rare->draggable(true, 12, 3));
  EXPECT_EQ(canvas.rare->on_click_at(5, 6, 700, 300)->get<vormo_app::modelo::Msg>(),
            (vormo_app::modelo::Msg{msg::CanvasClick{5, 6, 700, 300}}));
}

}  // namespace
