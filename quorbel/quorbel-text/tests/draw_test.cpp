#include "quorbel_text/draw.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "quorbel_raster/huella.hpp"
#include "quorbel_raster/renderer.hpp"

namespace {

using namespace quorbel_text;
using scene::DrawTag;

Typesetter& shared() {
  static Typesetter ts;
  return ts;
}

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
  EXPECT_EQ(draw_tags(s), (std::vector<DrawTag>{DrawTag::GlyphRun, DrawTag::Color, DrawTag::Color}));
  // The underline is as wide as the run: its rectangle's corners are the run's edges.
  const auto& pd = s.encoding().path_data;
  ASSERT_EQ(pd.size(), 8u);
  const quorbel_text::Run& run = under.lines()[0].runs[0];
  EXPECT_FLOAT_EQ(std::bit_cast<float>(pd[0]), run.offset);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(pd[2]), run.offset + run.advance);
  const float y0 = std::bit_cast<float>(pd[1]);
  EXPECT_FLOAT_EQ(y0, run.baseline - run.metrics.underline_offset);
  EXPECT_GT(y0, run.baseline);  // below the baseline

  r.strikethrough = true;
  scene::Scene both;
  draw_layout(both, shared().layout_inner(r), scene::palette::BLACK, 0, 0);
  EXPECT_EQ(draw_tags(both),
            (std::vector<DrawTag>{DrawTag::GlyphRun, DrawTag::Color, DrawTag::Color, DrawTag::Color}));
  const auto& p2 = both.encoding().path_data;
  ASSERT_EQ(p2.size(), 16u);
  EXPECT_GT(std::bit_cast<float>(p2[1]), std::bit_cast<float>(p2[9]));  // underline first, lower down
}

TEST(Draw, RunsTakeTheirOwnColours) {
  const ColourRun colours[] = {{0, 2, {1, 0, 0, 1}}};
  const Layout l = shared().layout_runs({.text = "hola", .colour = {0, 0, 1, 1}, .runs = colours});
  scene::Scene s;
  draw_layout_runs(s, l, 0, 0);
  const auto& dd = s.encoding().draw_data;
  ASSERT_EQ(draw_tags(s).size(), 4u);  // two runs, each a glyph run and its brush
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

void write_png(const scene::RgbaImage& img, const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width, img.height);
  cairo_surface_flush(s);
  unsigned char* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      const auto p = img.pixel(x, y);
      const std::uint32_t a = p[3];
      const std::uint32_t v = a << 24 | (p[0] * a / 255) << 16 | (p[1] * a / 255) << 8 | (p[2] * a / 255);
      std::memcpy(d + y * stride + x * 4, &v, 4);
    }
  }
  cairo_surface_mark_dirty(s);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

TEST(Draw, ReferenceImageMatchesWithinTolerance) {
  const scene::RgbaImage img = render_reference();
  const std::string actual = std::string(TEST_BINARY_DIR) + "/hola_vormo.actual.png";
  write_png(img, actual);  // for looking at when this fails

  cairo_surface_t* ref = cairo_image_surface_create_from_png(TEST_SOURCE_DIR "/hola_vormo.png");
  ASSERT_EQ(cairo_surface_status(ref), CAIRO_STATUS_SUCCESS) << "missing reference; see " << actual;
  ASSERT_EQ(static_cast<std::uint32_t>(cairo_image_surface_get_width(ref)), img.width);
  ASSERT_EQ(static_cast<std::uint32_t>(cairo_image_surface_get_height(ref)), img.height);
  const unsigned char* d = cairo_image_surface_get_data(ref);
  const int stride = cairo_image_surface_get_stride(ref);
  std::size_t off = 0;
  double total = 0;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      std::uint32_t v;
      std::memcpy(&v, d + y * stride + x * 4, 4);
      const auto p = img.pixel(x, y);
      const int want[3] = {static_cast<int>((v >> 16) & 0xff), static_cast<int>((v >> 8) & 0xff),
                           static_cast<int>(v & 0xff)};
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(want[c] - p[c]));
      total += worst;
      off += worst > 48;
    }
  }
  cairo_surface_destroy(ref);
  const double pixels = static_cast<double>(img.width) * img.height;
  // Small anti-aliasing differences pass; a missing glyph or a moved word does not.
  EXPECT_LT(off / pixels, 0.01) << "see " << actual;
  EXPECT_LT(total / pixels, 2.0) << "see " << actual;
}

}  // namespace
