// Redrawing only the rows that changed must give the pixels of a full render, frame after
// frame, whatever changed.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "scene/raster.hpp"

namespace {

using namespace scene;
using geometry::Affine;
using geometry::Rect;

// What a small notebook-like window shows in one frame.
struct Shown {
  std::uint32_t width = 320, height = 240;
  int typed = 5;  // glyphs in the editor
  bool caret = true;
  std::optional<std::pair<float, float>> selection;
  float scroll = 0;
  int hovered = -1;
  int removed_row = -1;
  float panel_blur = 6;
  float panel_alpha = 0.9f;
  int picture = 0;  // which of two pictures the status line shows
  float picture_x = 12.5f;
  float glow_radius = 14;
  // Draws nothing can be drawn of (a singular transform, a coordinate that is not a
  // number) followed by a small square, at this x; none when negative.
  float unreadable_x = -1;
};

std::vector<std::uint8_t> dejavu() {
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const FontData& font() {
  static const FontData f{Blob::from_vector(dejavu()), 0};
  return f;
}

void text(Scene& s, float x, float y, int glyphs, Color c, float size = 13) {
  GlyphRun run;
  run.font = font();
  run.font_size = size;
  run.brush = c;
  run.hint = true;
  std::vector<Glyph> gs;
  for (int i = 0; i < glyphs; ++i)
    gs.push_back({static_cast<std::uint32_t>(36 + (i * 7) % 40), i * size * 0.6f, 0});
  run.transform = Affine::translate(x + 0.3, y);
  s.draw_glyphs(run, gs);
}

// Two 4×4 pictures, made once: each keeps its identity from frame to frame.
const ImageBrush& picture(int which) {
  static const auto make = [](std::uint8_t red) {
    std::vector<std::uint8_t> px;
    for (int i = 0; i < 16; ++i) px.insert(px.end(), {red, static_cast<std::uint8_t>(i * 16), 90, 255});
    return ImageBrush{Image::from_rgba8(std::move(px), 4, 4), {}};
  };
  static const ImageBrush pictures[] = {make(200), make(30)};
  return pictures[which];
}

Scene build(const Shown& w) {
  Scene s;
  const double W = w.width, H = w.height;
  s.fill(Fill::NonZero, Affine{}, Color{0.97f, 0.97f, 0.95f, 1}, std::nullopt, Rect{0, 0, W, H});
  Gradient head = Gradient::linear({0, 0}, {W, 30});
  head.stops = {{0.0f, Color{0.2f, 0.3f, 0.8f, 1}}, {1.0f, Color{0.7f, 0.2f, 0.5f, 1}}};
  s.fill(Fill::NonZero, Affine{}, head, std::nullopt, Rect{0, 0, W, 30});
  text(s, 8, 20, 12, palette::WHITE);

  // The note list: rows under a scroll clip.
  s.push_layer(BlendMode{}, 1.0f, Affine{}, Rect{0, 30, 110, 150});
  int shown = 0;
  for (int i = 0; i < 14; ++i) {
    if (i == w.removed_row) continue;
    const double y = 32 + shown * 22.5 - w.scroll;
    ++shown;
    const Color bg = i == w.hovered ? Color{0.8f, 0.85f, 1, 1} : Color{1, 1, 1, 1};
    s.fill(Fill::NonZero, Affine{}, bg, std::nullopt,
           geometry::RoundedRect::from_rect(Rect{4, y, 106, y + 20}, 4));
    text(s, 10, static_cast<float>(y + 15), 8 + i % 4, Color{0.1f, 0.1f, 0.1f, 1}, 11);
  }
  s.pop_layer();

  // The editor: text, a translucent selection and the caret at a fractional x.
  s.stroke(geometry::Stroke(1.5), Affine{}, Color{0.6f, 0.6f, 0.6f, 1}, std::nullopt,
           Rect{118.5, 40.5, W - 8.5, 100.5});
  text(s, 124, 64, w.typed, Color{0, 0, 0, 1}, 15);
  if (w.selection)
    s.fill(Fill::NonZero, Affine{}, Color{0.2f, 0.4f, 1, 0.35f}, std::nullopt,
           Rect{w.selection->first, 50, w.selection->second, 70});
  if (w.caret) {
    const double cx = 124.3 + w.typed * 15 * 0.6;
    s.fill(Fill::NonZero, Affine{}, Color{0, 0, 0, 1}, std::nullopt, Rect{cx, 50, cx + 1.5, 69});
  }

  // A shadowed panel composited with a blend, and a luminance-masked badge beside it.
  s.draw_blurred_rounded_rect(Affine{}, Rect{130, 130, 250, 190}, Color{0, 0, 0, 0.5f}, 8, w.panel_blur);
  s.push_layer(BlendMode(Mix::Multiply, Compose::SrcOver), w.panel_alpha, Affine{}, Rect{124, 124, 256, 196});
  s.fill(Fill::NonZero, Affine{}, Color{1, 0.9f, 0.6f, 1}, std::nullopt,
         geometry::RoundedRect::from_rect(Rect{126, 126, 246, 186}, 8));
  s.stroke(geometry::Stroke(3), Affine::rotate_about(0.3, {190, 156}), Color{0.3f, 0.5f, 0.2f, 1},
           std::nullopt, geometry::Circle{{190, 156}, 20});
  s.pop_layer();
  s.push_luminance_mask_layer(1.0f, Affine{}, Rect{262, 130, 302, 170});
  Gradient sweep = Gradient::sweep({282, 150}, 0.0f, 6.28f);
  sweep.stops = {{0.0f, Color{1, 1, 1, 1}}, {1.0f, Color{0, 0, 0, 1}}};
  s.fill(Fill::NonZero, Affine{}, sweep, std::nullopt, geometry::Circle{{282, 150}, 20});
  s.pop_layer();

  // The status line: a scaled picture at a fractional x and a radial glow beside it.
  s.draw_image(picture(w.picture), Affine::translate(w.picture_x, H - 30) * Affine::scale(5));
  Gradient glow = Gradient::radial({60, H - 20}, w.glow_radius);
  glow.stops = {{0.0f, Color{1, 0.8f, 0.2f, 1}}, {1.0f, Color{1, 0.8f, 0.2f, 0}}};
  s.fill(Fill::NonZero, Affine{}, glow, std::nullopt, geometry::Circle{{60, H - 20}, 18});

  if (w.unreadable_x >= 0) {
    const double x = w.unreadable_x;
    const Affine flat = Affine::scale_non_uniform(0, 1);
    s.fill(Fill::NonZero, flat, palette::BLACK, std::nullopt, Rect{x, 160, x + 30, 180});
    s.push_layer(BlendMode{}, 1.0f, flat, Rect{x, 160, x + 30, 180});
    s.fill(Fill::NonZero, Affine{}, palette::BLACK, std::nullopt, Rect{x, 160, x + 30, 180});
    s.pop_layer();
    s.stroke(geometry::Stroke(2), Affine{}, palette::BLACK, std::nullopt, Rect{x, std::nan(""), x + 30, 180});
    s.fill(Fill::NonZero, Affine{}, Color{0.8f, 0.1f, 0.1f, 1}, std::nullopt, Rect{x, 165, x + 10, 175});
  }
  return s;
}

::testing::AssertionResult same_pixels(const RgbaImage& got, const RgbaImage& want) {
  if (got.width != want.width || got.height != want.height) return ::testing::AssertionFailure() << "size";
  for (std::uint32_t y = 0; y < want.height; ++y)
    for (std::uint32_t x = 0; x < want.width; ++x)
      if (got.pixel(x, y) != want.pixel(x, y))
        return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << ")";
  return ::testing::AssertionSuccess();
}

TEST(RasterDamage, EveryFrameEqualsAFullRenderAndRedrawsOnlyItsRows) {
  // Without its font the scene would have no glyph runs to redraw.
  ASSERT_FALSE(font().data.empty()) << "DejaVu Sans (fonts-dejavu-core) is missing";
  struct Step {
    const char* what;
    void (*change)(Shown&);
    std::uint32_t most_rows;  // the redraw draws at most this many rows; 0: a full render
  };
  const Step steps[] = {
      {"first frame", [](Shown&) {}, 0},
      {"typed a glyph", [](Shown& w) { ++w.typed; }, 40},
      {"caret off", [](Shown& w) { w.caret = false; }, 28},
      {"caret on", [](Shown& w) { w.caret = true; }, 28},
      {"nothing changed", [](Shown&) {}, 0 + 1},
      {"selection",
       [](Shown& w) {
         w.selection = std::pair{128.4f, 171.7f};
       },
       30},
      {"scrolled the list", [](Shown& w) { w.scroll = 7.5f; }, 125},
      {"hover on a row", [](Shown& w) { w.hovered = 3; }, 30},
      {"hover to the next row", [](Shown& w) { w.hovered = 4; }, 60},
      {"blurred shadow changed", [](Shown& w) { w.panel_blur = 9; }, 120},
      {"panel opacity changed", [](Shown& w) { w.panel_alpha = 0.6f; }, 120},
      {"a row removed", [](Shown& w) { w.removed_row = 2; }, 125},
      {"another picture", [](Shown& w) { w.picture = 1; }, 24},
      {"the picture moved", [](Shown& w) { w.picture_x = 14.25f; }, 24},
      {"the glow widened", [](Shown& w) { w.glow_radius = 17.5f; }, 40},
      {"draws that cannot be drawn", [](Shown& w) { w.unreadable_x = 20; }, 16},
      {"they moved", [](Shown& w) { w.unreadable_x = 60; }, 16},
      {"resized", [](Shown& w) { w.width = 300, w.height = 250; }, 0},
      {"typed after the resize", [](Shown& w) { ++w.typed; }, 40},
  };
  Shown shown;
  Rasterizer kept;
  RgbaImage image;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(shown);
    const Scene scene = build(shown);
    ASSERT_TRUE(
        kept.render(scene, palette::WHITE, shown.width, shown.height, image, nullptr, Redraw::Changed));
    const RenderPass pass = kept.last_pass();
    Rasterizer fresh;
    RgbaImage full;
    ASSERT_TRUE(fresh.render(scene, palette::WHITE, shown.width, shown.height, full));
    EXPECT_TRUE(same_pixels(image, full));
    if (step.most_rows == 0) {
      EXPECT_TRUE(pass.full);
    } else {
      EXPECT_FALSE(pass.full);
      EXPECT_LE(pass.rows, step.most_rows);
    }
  }
}

TEST(RasterDamage, UnknownPastRedrawsEverything) {
  Shown shown;
  Rasterizer r;
  RgbaImage image;
  ASSERT_TRUE(r.render(build(shown), palette::WHITE, 320, 240, image, nullptr, Redraw::Changed));
  ++shown.typed;
  // Another base, another target, a full render in between: nothing kept can be trusted.
  ASSERT_TRUE(r.render(build(shown), palette::BLACK, 320, 240, image, nullptr, Redraw::Changed));
  EXPECT_TRUE(r.last_pass().full);
  RgbaImage other = image;
  ++shown.typed;
  ASSERT_TRUE(r.render(build(shown), palette::BLACK, 320, 240, other, nullptr, Redraw::Changed));
  EXPECT_TRUE(r.last_pass().full);
  ASSERT_TRUE(r.render(build(shown), palette::BLACK, 320, 240, other, nullptr, Redraw::Full));
  ASSERT_TRUE(r.render(build(shown), palette::BLACK, 320, 240, other, nullptr, Redraw::Changed));
  EXPECT_TRUE(r.last_pass().full);
}

}  // namespace
