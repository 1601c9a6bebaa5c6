// Rasterising a 1280x760 scene of 2,000 rounded rectangles and 2,000 glyphs, beside Cairo
// drawing the same directly.

#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "quorbel_raster/renderer.hpp"

namespace {

// Surface width and height, and the number of items; each item gives one rectangle and one glyph.
constexpr int W = 1280, H = 760, N = 2000;

struct Item {
  double x, y, w, h, r;
  float red, green, blue;
  // A glyph index in the font, not a character code.
  std::uint32_t glyph;
  double gx, gy;
};

// Built once from a fixed seed, so both benchmarks draw the same shapes in every run.
const std::vector<Item>& items() {
  static const std::vector<Item> v = [] {
    std::vector<Item> out;
    unsigned s = 7;
    auto rnd = [&](double lo, double hi) {
      // Unsigned arithmetic wraps modulo 2^32. Dropping the low 8 bits leaves 24, and dividing by
      // 2^24 gives a fraction from 0 up to but not including 1.
      s = s * 1664525u + 1013904223u;
      return lo + (hi - lo) * ((s >> 8) / 16777216.0);
    };
    for (int i = 0; i < N; ++i) {
      // Braced initialisers are evaluated left to right, so the draws land in the same fields each
      // time. The upper bounds keep each rectangle on the surface: x stays below 1220 and the
      // width below 60.
      Item it{rnd(0, W - 60), rnd(0, H - 30), rnd(20, 60), rnd(10, 30), rnd(2, 8), static_cast<float>(rnd(0, 1)),
              static_cast<float>(rnd(0, 1)), static_cast<float>(rnd(0, 1)),
              static_cast<std::uint32_t>(rnd(36, 92)), rnd(0, W - 20), rnd(16, H)};
      out.push_back(it);
    }
    return out;
  }();
  return v;
}

const std::vector<std::uint8_t>& font_bytes() {
  static const std::vector<std::uint8_t> b = [] {
    std::ifstream f("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
  }();
  return b;
}

// The scene is recorded before the timed loop, so the figure covers render_to_view alone.
void BM_RendererScene(benchmark::State& state) {
  const scene::FontData font{scene::Blob::from_vector(font_bytes()), 0};
  scene::Scene sc;
  for (const Item& it : items()) {
    sc.fill(scene::Fill::NonZero, geometry::Affine{}, scene::Color{it.red, it.green, it.blue, 1}, std::nullopt,
            geometry::RoundedRect::from_rect({it.x, it.y, it.x + it.w, it.y + it.h}, it.r));
  }
  scene::GlyphRun run;
  run.font = font;
  run.font_size = 14;
  // One call per glyph, matching the Cairo loop below, and after the rectangles so that the text
  // lies on top.
  for (const Item& it : items()) {
    const scene::Glyph g{it.glyph, static_cast<float>(it.gx), static_cast<float>(it.gy)};
    sc.draw_glyphs(run, {&g, 1});
  }
  auto r = quorbel_raster::Renderer::create();
  scene::RgbaImage img;
  for (auto _ : state) {
    if (!r->render_to_view(sc, img, W, H, scene::palette::WHITE)) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(img.pixels.data());
  }
}
BENCHMARK(BM_RendererScene)->Unit(benchmark::kMillisecond);

// Cairo draws at once and keeps no scene, so building the paths is part of the time measured here.
void BM_CairoDirect(benchmark::State& state) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  // FreeType reads from this buffer without copying it; the static vector behind font_bytes
  // outlives the face.
  FT_New_Memory_Face(lib, font_bytes().data(), static_cast<FT_Long>(font_bytes().size()), 0, &face);
  cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_surface_t* surf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surf);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const Item& it : items()) {
      const double r = it.r, pi = std::numbers::pi;
      cairo_new_path(cr);
      // Each arc is joined to the end of the one before by a straight line, so four quarter
      // circles, clockwise from the top right, make the whole outline.
      cairo_arc(cr, it.x + it.w - r, it.y + r, r, -pi / 2, 0);
      cairo_arc(cr, it.x + it.w - r, it.y + it.h - r, r, 0, pi / 2);
      cairo_arc(cr, it.x + r, it.y + it.h - r, r, pi / 2, pi);
      cairo_arc(cr, it.x + r, it.y + r, r, pi, 3 * pi / 2);
      cairo_close_path(cr);
      cairo_set_source_rgb(cr, it.red, it.green, it.blue);
      cairo_fill(cr);
    }
    cairo_set_font_face(cr, cf);
    cairo_set_font_size(cr, 14);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const Item& it : items()) {
      cairo_glyph_t g{it.glyph, it.gx, it.gy};
      cairo_show_glyphs(cr, &g, 1);
    }
    cairo_destroy(cr);
    // Cairo requires pending drawing to be flushed before the pixels are read directly.
    cairo_surface_flush(surf);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surf));
  }
  // Released in the reverse order of creation: the Cairo font face refers to the FreeType face,
  // which belongs to the library.
  cairo_surface_destroy(surf);
  cairo_font_face_destroy(cf);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_CairoDirect)->Unit(benchmark::kMillisecond);

}  // namespace
