/*
 * Paints panels into a fresh scene and inspects the encoded result instead of pixels. The tests
 * count draw tags to see which shapes were drawn, and read coordinates and opacity back from the
 * draw data through `word`. The word positions depend on the scene's encoding, so a change to that
 * layout breaks them.
 */
#include "quorbel_widget_panel/panel.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "quorbel_layout/rect.hpp"
#include "quorbel_text/typesetter.hpp"
#include "scene/scene.hpp"

namespace {
using namespace quorbel_widget_panel;

// Red lies near 1 and blue near 0, so a shade of 0.03 overshoots at both ends: 1.02 is cut to 1
// and -0.02 to 0.
const scene::Color BASE{0.99f, 0.5f, 0.01f, 0.8f};
const scene::Color ACCENT{0.2f, 0.4f, 0.9f, 0.5f};

scene::Scene painted(const PanelStyle& style, quorbel_layout::Rect rect) {
  // Shared by all calls and built without system fonts, since the painter ignores it.
  static quorbel_text::Typesetter typesetter(quorbel_text::SystemFonts::none());
  scene::Scene s;
  panel_signature_painter(style)(s, typesetter, rect);
  return s;
}

// The draw data holds floats as raw words, so the bits are reinterpreted, not converted.
float word(const scene::Scene& s, std::size_t i) {
  return std::bit_cast<float>(s.encoding().draw_data.at(i));
}

TEST(PanelStyle, ShadesAreCutToTheUnitRange) {
  const PanelStyle style{BASE, ACCENT, 10.0, 0.0f, 0.03f};
  const scene::Color top = style.bg_top(), bot = style.bg_bot();
  EXPECT_FLOAT_EQ(top.r, 1.0f);
  EXPECT_FLOAT_EQ(bot.r, 0.96f);
  EXPECT_FLOAT_EQ(top.g, 0.53f);
  EXPECT_FLOAT_EQ(bot.b, 0.0f);
  EXPECT_EQ(top.a, BASE.a);
  EXPECT_EQ(bot.a, BASE.a);
}

TEST(PanelPainter, FillsAVerticalRampFromTopToBottomShade) {
  const PanelStyle style{BASE, ACCENT, 10.0, 0.0f, 0.03f};
  const scene::Scene s = painted(style, {5, 8, 100, 40});
  const scene::Encoding& e = s.encoding();
  // A strength of 0 leaves out the accent line, so the gradient is the only draw.
  ASSERT_EQ(e.draw_tags.size(), 1u);
  EXPECT_EQ(static_cast<scene::DrawTag>(e.draw_tags[0]), scene::DrawTag::LinearGradient);
  // The ramp runs from (5, 8) straight down to (5, 48).
  EXPECT_FLOAT_EQ(word(s, 1), 5);
  EXPECT_FLOAT_EQ(word(s, 2), 8);
  EXPECT_FLOAT_EQ(word(s, 3), 5);
  EXPECT_FLOAT_EQ(word(s, 4), 48);
  ASSERT_EQ(e.resources.color_stops.size(), 2u);
  EXPECT_EQ(e.resources.color_stops[0].color, style.bg_top());
  EXPECT_EQ(e.resources.color_stops[1].color, style.bg_bot());
}

TEST(PanelPainter, AccentLineOnlyWhenStrongAndWideEnough) {
  // The limit is 2 * 10 + 4 = 24 and must be exceeded, so 24 gives no line and 24.5 does.
  const struct {
    float width;
    float strength;
    bool line;
  } cases[] = {{100, 1.0f, true}, {24.5f, 1.0f, true}, {24, 1.0f, false},
               {20, 1.0f, false}, {100, 0.0f, false},  {100, -1.0f, false}};
  for (const auto& c : cases) {
    const scene::Scene s = painted({BASE, ACCENT, 10.0, c.strength, 0.03f}, {0, 0, c.width, 30});
    ASSERT_EQ(s.encoding().draw_tags.size(), c.line ? 2u : 1u) << c.width << " " << c.strength;
    if (!c.line) continue;
    EXPECT_EQ(static_cast<scene::DrawTag>(s.encoding().draw_tags[1]), scene::DrawTag::Color);
    EXPECT_FLOAT_EQ(word(s, 11 + 3), ACCENT.a * c.strength);  // after the ramp's 11 words
  }
}

TEST(PanelPainter, EmptyRectanglePaintsNothing) {
  for (const quorbel_layout::Rect r : {quorbel_layout::Rect{0, 0, 0, 10}, quorbel_layout::Rect{0, 0, 10, 0},
                                       quorbel_layout::Rect{0, 0, -4, 10}}) {
    EXPECT_TRUE(painted({BASE, ACCENT, 10.0, 1.0f, 0.03f}, r).encoding().empty());
  }
}

}  // namespace
