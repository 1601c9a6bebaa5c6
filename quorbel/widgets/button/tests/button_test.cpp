/*
 * Checks the button's derived shades and the node it builds. The gloss tests run the painter on an
 * empty scene and read back the encoded draw and path data, so nothing is rendered; the edge
 * colour is computed directly. The last test builds a whole button through the public template and
 * inspects its node.
 */
#include "quorbel_widget_button/button.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "gloss.hpp"
#include "quorbel_layout/rect.hpp"
#include "quorbel_text/typesetter.hpp"
#include "scene/scene.hpp"

namespace {
using namespace quorbel_widget_button;

using quorbel_compositor::TextAlign;

struct Recorded {
  scene::Scene scene;
  // The encoding holds raw 32-bit words, so a float is recovered from its bits, not by a numeric
  // conversion.
  float word(std::size_t i) const { return std::bit_cast<float>(scene.encoding().draw_data.at(i)); }
  float path_word(std::size_t i) const { return std::bit_cast<float>(scene.encoding().path_data.at(i)); }
};

Recorded gloss_of(const ButtonStyle& style, quorbel_layout::Rect rect) {
  // The painter's signature asks for a typesetter, though the gloss draws no text. One without
  // system fonts is shared by all calls.
  static quorbel_text::Typesetter typesetter(quorbel_text::SystemFonts::none());
  Recorded r;
  gloss_painter(style)(r.scene, typesetter, rect);
  return r;
}

// Only the face colour and the radius reach the gloss; the hover and text colours are fillers.
ButtonStyle face(scene::Color c, double radius = 5.0) {
  return {c, c, scene::palette::WHITE, radius};
}

TEST(ButtonGloss, DarkFacesGetTheStrongerGlossAndALighterEdge) {
  // From the formulas: black has darkness 1, so 0.12 + 0.10 = 0.22 and 0.2 + 0.22 = 0.42. White
  // has darkness 0, which leaves 0.10 and 0.22.
  const struct {
    scene::Color face;
    float gloss_top, highlight, edge;
  } cases[] = {
      {{0, 0, 0, 1}, 0.22f, 0.42f, 0.16f},
      {{1, 1, 1, 1}, 0.10f, 0.22f, 0.86f},
  };
  for (const auto& c : cases) {
    const Recorded r = gloss_of(face(c.face), {0, 0, 80, 24});
    const scene::Encoding& e = r.scene.encoding();
    // The ramp comes first and the strip second; the word positions below rely on that order.
    ASSERT_EQ(e.draw_tags.size(), 2u);
    EXPECT_EQ(static_cast<scene::DrawTag>(e.draw_tags[0]), scene::DrawTag::LinearGradient);
    ASSERT_EQ(e.resources.color_stops.size(), 3u);
    const auto& stops = e.resources.color_stops;
    EXPECT_FLOAT_EQ(stops[0].color.a, c.gloss_top);
    // Alpha is set to 1 on the stop to compare its colour alone.
    EXPECT_EQ(stops[0].color.with_alpha(1), scene::palette::WHITE);
    EXPECT_FLOAT_EQ(stops[1].offset, 0.5f);
    EXPECT_FLOAT_EQ(stops[1].color.a, 0.0f);
    EXPECT_EQ(stops[2].color, scene::palette::BLACK.with_alpha(26.0f / 255.0f));
    // The highlight strip: white after the ramp's 11 words.
    EXPECT_FLOAT_EQ(r.word(11), 1.0f);
    // The strip's colour takes words 11 to 14, alpha last.
    EXPECT_FLOAT_EQ(r.word(14), c.highlight);
    const scene::Color edge = edge_colour(c.face);
    EXPECT_NEAR(edge.r, c.edge, 1e-6);
    EXPECT_NEAR(edge.g, c.edge, 1e-6);
    EXPECT_NEAR(edge.b, c.edge, 1e-6);
    EXPECT_EQ(edge.a, 1.0f);
  }
}

TEST(ButtonGloss, LuminanceOfOneHalfCountsAsLight) {
  // The three weights add up to 1, so a grey's luminance is its own component, here exactly at the
  // limit. The alpha of 0.7 shows that the edge keeps it.
  const scene::Color grey{0.5f, 0.5f, 0.5f, 0.7f};
  ASSERT_FLOAT_EQ(luminance(grey), 0.5f);
  const scene::Color edge = edge_colour(grey);
  EXPECT_LT(edge.r, 0.5f);
  // The light branch: 0.5 moves 0.14 of the way to black, giving 0.43.
  EXPECT_FLOAT_EQ(edge.r, 0.5f * 0.86f);
  EXPECT_EQ(edge.a, 0.7f);
}

TEST(ButtonGloss, CornerRadiusIsCutToHalfTheShorterSideAndTakenAsItsSize) {
  const struct {
    double radius;
    float corner;  // the ramp outline starts this far right of the left edge
  } cases[] = {{5, 5}, {100, 12}, {-6, 6}};
  // The rectangle is 24 high, so 100 is cut to 12, while -6 acts as 6. The outline starts on the
  // top edge just after the left corner, at x = 10 + corner and y = 20.
  for (const auto& c : cases) {
    const Recorded r = gloss_of(face({0.2f, 0.3f, 0.4f, 1}, c.radius), {10, 20, 80, 24});
    EXPECT_FLOAT_EQ(r.path_word(0), 10 + c.corner) << c.radius;
    EXPECT_FLOAT_EQ(r.path_word(1), 20) << c.radius;
  }
}

TEST(ButtonGloss, EmptyRectanglePaintsNothing) {
  // Zero width and zero height are tried apart, since either one alone must stop the painting
  // before the first fill.
  EXPECT_TRUE(gloss_of(face({0, 0, 0, 1}), {0, 0, 0, 24}).scene.encoding().empty());
  EXPECT_TRUE(gloss_of(face({0, 0, 0, 1}), {0, 0, 30, 0}).scene.encoding().empty());
}

TEST(ButtonStyled, KeepsTheCallersLayoutAndCarriesLookTextAndMessage) {
  // Values are set away from the defaults so that a layout replaced or reset on the way would fail
  // the comparison.
  layout::Style layout;
  layout.size.height = layout::Dimension::length(24);
  layout.padding.left = layout::LengthPercentage::length(10);
  layout.flex_shrink = 0;
  const scene::Color face_colour{0, 0, 0, 1}, hover{0.1f, 0.1f, 0.1f, 1}, ink{0.9f, 0.9f, 0.9f, 1};
  const quorbel_compositor::View<int> button =
      button_styled<int>("Archivo", layout, TextAlign::Center, {face_colour, hover, ink, 5.0}, 42);
  const quorbel_compositor::ViewNode& n = button.node();
  EXPECT_EQ(n.style_or_default(), layout);
  EXPECT_EQ(n.background, face_colour);
  EXPECT_EQ(n.hover_background, hover);
  EXPECT_EQ(n.corner_radius, 5.0);
  EXPECT_FALSE(n.clip);
  // Shadow and border are held in a separate optional part of the node, so its presence is
  // asserted before it is read.
  ASSERT_TRUE(n.rare);
  EXPECT_EQ(n.rare->shadow, (quorbel_compositor::Shadow{scene::palette::BLACK.with_alpha(38.0f / 255.0f), 5.0,
                                                        0.0, 1.5, -1.0}));
  ASSERT_TRUE(n.rare->border);
  EXPECT_EQ(n.rare->border->width, 1.0);
  EXPECT_EQ(n.rare->border->colour, edge_colour(face_colour));
  EXPECT_EQ(n.cursor, quorbel_compositor::CursorKind::Pointer);
  ASSERT_TRUE(n.text);
  EXPECT_EQ(n.text->text, "Archivo");
  EXPECT_EQ(n.text->size, 13.0f);
  EXPECT_EQ(n.text->colour, ink);
  EXPECT_EQ(n.text->align, TextAlign::Center);
  ASSERT_TRUE(n.semantics);
  EXPECT_EQ(n.semantics->role, quorbel_compositor::Role::Button);
  // The accessible name equals the visible text, although the label itself was moved into the
  // text.
  EXPECT_EQ(*n.semantics->label, "Archivo");
  EXPECT_TRUE(n.paint_with);
  ASSERT_TRUE(n.on_click);
  // The message was erased on the way into the node and must come back with its type and value.
  EXPECT_EQ(n.on_click->get<int>(), 42);
}

}  // namespace
