/*
 * Checks what drawing laid-out text appends to a scene's encoding, then how the rendered pixels
 * compare with a stored image. Most tests build a layout, draw it into a fresh scene and read the
 * encoded streams by index, casting words back to floats, so they depend on the exact order in
 * which the draw functions append.
 */
#include "quorbel_text/draw.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "quorbel_raster/huella.hpp"
#include "quorbel_raster/renderer.hpp"
#include "scene/png.hpp"

namespace {

using namespace quorbel_text;
using scene::DrawTag;

// Built on the first call, inside a test, when the global test environment has already installed
// the fixed system fonts.
Typesetter& shared() {
  static Typesetter ts;
  return ts;
}

// The encoding holds tags in raw form; converting them lets a test compare against a list of
// enumerators.
std::vector<DrawTag> draw_tags(const scene::Scene& s) {
  std::vector<DrawTag> out;
  for (auto t : s.encoding().draw_tags) out.push_back(static_cast<DrawTag>(t));
  return out;
}

TEST(Draw, EmptyLayoutDrawsNothing) {
  scene::Scene s;
  draw_layout(s, Layout{}, scene::palette::BLACK, 3, 4);
  draw_layout(s, shared().layout_inner({.text = ""}), scene::palette::BLACK, 3, 4);
  EXPECT_TRUE(s.encoding().empty());
}

TEST(Draw, GlyphsFirstThenUnderlineThenStrikethrough) {
  TextRequest r{.text = "hola"};
  r.underline = true;
  const Layout under = shared().layout_inner(r);
  scene::Scene s;
  draw_layout(s, under, scene::palette::BLACK, 0, 0);
  // The glyph run is followed by its own brush; the second Color fills the underline.
  EXPECT_EQ(draw_tags(s), (std::vector<DrawTag>{DrawTag::GlyphRun, DrawTag::Color, DrawTag::Color}));
  // The underline is as wide as the run: its rectangle's corners are the run's edges.
  const auto& pd = s.encoding().path_data;
  // One rectangle is four corners of two words each, x then y, so word 2 is the x of the second
  // corner.
  ASSERT_EQ(pd.size(), 8u);
  const quorbel_text::Run& run = under.lines()[0].runs[0];
  EXPECT_FLOAT_EQ(std::bit_cast<float>(pd[0]), run.offset);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(pd[2]), run.offset + run.advance);
  const float y0 = std::bit_cast<float>(pd[1]);
  // Offsets count upwards while y grows downwards: a baseline of 15 and an offset of -2 put the
  // line at 17.
  EXPECT_FLOAT_EQ(y0, run.baseline - run.metrics.underline_offset);
  EXPECT_GT(y0, run.baseline);  // below the baseline

  r.strikethrough = true;
  scene::Scene both;
  draw_layout(both, shared().layout_inner(r), scene::palette::BLACK, 0, 0);
  EXPECT_EQ(draw_tags(both),
            (std::vector<DrawTag>{DrawTag::GlyphRun, DrawTag::Color, DrawTag::Color, DrawTag::Color}));
  const auto& p2 = both.encoding().path_data;
  ASSERT_EQ(p2.size(), 16u);
  // The second rectangle starts at word 8, so word 9 is its first y.
  EXPECT_GT(std::bit_cast<float>(p2[1]), std::bit_cast<float>(p2[9]));  // underline first, lower down
}

TEST(Draw, RunsTakeTheirOwnColours) {
  // Bytes 0 to 2, "ho", are red; "la" falls back to the request's blue.
  const ColourRun colours[] = {{0, 2, {1, 0, 0, 1}}};
  const Layout l = shared().layout_runs({.text = "hola", .colour = {0, 0, 1, 1}, .runs = colours});
  scene::Scene s;
  draw_layout_runs(s, l, 0, 0);
  const auto& dd = s.encoding().draw_data;
  ASSERT_EQ(draw_tags(s).size(), 4u);  // two runs, each a glyph run and its brush
  // Each run takes five words, one for the glyph run and four for r, g, b, a: the second brush
  // starts at word 6 and its blue is word 8.
  EXPECT_EQ(std::bit_cast<float>(dd[1]), 1.0f);  // first brush: red
  EXPECT_EQ(std::bit_cast<float>(dd[6]), 0.0f);
  EXPECT_EQ(std::bit_cast<float>(dd[8]), 1.0f);  // second brush: blue
}

TEST(Draw, BlockDrawsWhatDrawLayoutDraws) {
  TextBlock b;
  b.text = "bloque de texto";
  b.size = 18;
  b.x = 10;
  b.y = 20;
  b.colour = {0.1f, 0.2f, 0.3f, 1};
  scene::Scene a, c;
  draw_block(a, shared(), b);
  draw_layout(c, layout_block(shared(), b), b.colour, 10, 20);
  EXPECT_EQ(quorbel_raster::huella::huella_escena(a), quorbel_raster::huella::huella_escena(c));
}

// ---- the reference image -------------------------------------------------------------

scene::RgbaImage render_reference() {
  const Layout l = shared().layout_inner({.text = "Hola, vormo \u2014 \u2713 \U0001F600", .size = 32});
  scene::Scene s;
  draw_layout(s, l, scene::Color::from_rgba8(20, 24, 40), 8, 6);
  auto r = quorbel_raster::Renderer::create();
  EXPECT_TRUE(r);
  scene::RgbaImage img;
  EXPECT_TRUE(r->render_to_view(s, img, 320, 52, scene::palette::WHITE));
  return img;
}

TEST(Draw, ReferenceImageMatchesWithinTolerance) {
  const scene::RgbaImage img = render_reference();
  const std::string actual = std::string(TEST_BINARY_DIR) + "/hola_vormo.actual.png";
  scene::write_png(img, actual);  // for looking at when this fails

  const auto ref = scene::read_png(TEST_SOURCE_DIR "/hola_vormo.png");
  // The image is already on disk here, so a missing reference still leaves a picture to look at.
  ASSERT_TRUE(ref) << "missing reference; see " << actual;
  const auto d = scene::compare_rgb(img, *ref);
  ASSERT_TRUE(d) << "size differs; see " << actual;
  // Small anti-aliasing differences pass; a missing glyph or a moved word does not.
  EXPECT_LT(d->off_fraction, 0.01) << "see " << actual;
  EXPECT_LT(d->mean, 2.0) << "see " << actual;
}

}  // namespace
