/*
 * Draws small scenes into an RGBA image in memory and checks single pixels against values worked
 * out by hand, or whole images against a fresh render. A test records fills, strokes, layers,
 * images or glyphs in a Scene, then hands it to a Rasterizer, mostly through a helper that makes a
 * new one for each call. Tests about state that outlives a render (the reported box of changes,
 * kept surfaces, prepared memory, converted images) hold on to one Rasterizer and pass the same
 * image again, so the order of their renders is part of what they check. Tolerances are 0 where a
 * colour must come through untouched and a few levels where coverage, opacity or blending rounds.
 */
#include "scene/raster.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace {

using namespace scene;
using geometry::Affine;
using geometry::Rect;
using Px = std::array<std::uint8_t, 4>;

constexpr Color RED{1, 0, 0, 1};
constexpr Color WHITE{1, 1, 1, 1};

// The rasteriser lives for one call, so no surface or cached image carries over from an earlier
// render; other tests rely on that when they take the result as the reference. A failed render is
// reported but does not stop the test, and the image is still returned.
RgbaImage render(const Scene& s, std::uint32_t w = 20, std::uint32_t h = 20,
                 Color base = palette::TRANSPARENT) {
  Rasterizer r;
  RgbaImage img;
  EXPECT_TRUE(r.render(s, base, w, h, img));
  return img;
}

void expect_near(Px got, Px want, int tol, const char* what) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
  }
}

TEST(Raster, ClearsToBaseAndFillsWithAreaCoverage) {
  Scene s;
  // The right edge at 10.5 covers half of column 10, so that column mixes half red with half of
  // the blue base: 0.5 × 255 gives about 128 and 127.
  s.fill(Fill::NonZero, Affine{}, RED, std::nullopt, Rect{2, 2, 10.5, 10});
  const RgbaImage img = render(s, 20, 20, Color{0, 0, 1, 1});
  expect_near(img.pixel(5, 5), {255, 0, 0, 255}, 0, "inside");
  expect_near(img.pixel(15, 15), {0, 0, 255, 255}, 0, "outside");
  expect_near(img.pixel(10, 5), {128, 0, 127, 255}, 2, "half-covered column");
}

TEST(Raster, StraightAlphaOutput) {
  Scene s;
  // Half-opaque orange over a transparent base tells the two alpha conventions apart:
  // premultiplied output would read 128, 64, 0, 128, while straight alpha keeps the colour at 255,
  // 128, 0.
  s.fill(Fill::NonZero, Affine{}, Color{1, 0.5f, 0, 0.5f}, std::nullopt, Rect{0, 0, 20, 20});
  expect_near(render(s).pixel(3, 3), {255, 128, 0, 128}, 2, "unpremultiplied");
}

// Rendering again into the same image reports the box of the pixels that changed;
// an image of another size counts as changed all over.
TEST(Raster, ReportsTheBoxOfChangedPixels) {
  Rasterizer r;
  RgbaImage img;
  PixelRect changed;
  Scene a;
  a.fill(Fill::NonZero, Affine{}, Color{1, 0.5f, 0, 0.5f}, std::nullopt, Rect{0, 0, 21, 9});
  ASSERT_TRUE(r.render(a, WHITE, 21, 9, img, &changed));
  EXPECT_EQ(changed, (PixelRect{0, 0, 21, 9}));
  const auto first = img.pixels;
  ASSERT_TRUE(r.render(a, WHITE, 21, 9, img, &changed));
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(img.pixels, first);

  // A translucent mark in the tail of the rows, past the last run of eight pixels.
  Scene b = a;
  // A row of 21 pixels is two runs of eight and a tail of five, columns 16 to 20, and the mark
  // covers columns 17 to 19. Rect holds two corners and PixelRect an origin with a size, so 17, 3,
  // 20, 5 comes back as 17, 3, 3, 2.
  b.fill(Fill::NonZero, Affine{}, Color{0, 0, 1, 0.25f}, std::nullopt, Rect{17, 3, 20, 5});
  ASSERT_TRUE(r.render(b, WHITE, 21, 9, img, &changed));
  EXPECT_EQ(changed, (PixelRect{17, 3, 3, 2}));
  RgbaImage fresh;
  ASSERT_TRUE(r.render(b, WHITE, 21, 9, fresh));
  EXPECT_EQ(img.pixels, fresh.pixels);

  ASSERT_TRUE(r.render(b, WHITE, 20, 9, img, &changed));
  EXPECT_EQ(changed, (PixelRect{0, 0, 20, 9}));
}

// A window's renders with another size's between them (its over layers, drawn apart)
// keep the window's surface: the sizes in turn make one surface each, and the window's
// next render still reports only what changed and draws what a fresh render does.
TEST(Raster, RendersAtTwoSizesInTurnKeepBothSurfaces) {
  Rasterizer r;
  RgbaImage window, layer;
  PixelRect changed;
  Scene a;
  a.fill(Fill::NonZero, Affine{}, Color{1, 0.5f, 0, 0.5f}, std::nullopt, Rect{0, 0, 21, 9});
  Scene over;
  over.fill(Fill::NonZero, Affine{}, RED, std::nullopt, Rect{1, 1, 4, 2});
  ASSERT_TRUE(r.render(a, WHITE, 21, 9, window, &changed, Redraw::Changed));
  Scene b = a;
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(r.render(over, palette::TRANSPARENT, 6, 3, layer));
    // The marks pile up in b, each one column left of the last. Round 1 covers columns 16 to 18:
    // 16 is new, 17 and 18 get a second coat, and 19 keeps its old colour and stays out of the
    // box. The mark has to be translucent, since an opaque one would change only the new column.
    b.fill(Fill::NonZero, Affine{}, Color{0, 0, 1, 0.25f}, std::nullopt, Rect{17.0 - round, 3, 20.0 - round, 5});
    ASSERT_TRUE(r.render(b, WHITE, 21, 9, window, &changed, Redraw::Changed));
    EXPECT_EQ(changed, (PixelRect{static_cast<std::uint32_t>(17 - round), 3, 3, 2})) << round;
    EXPECT_EQ(window.pixels, render(b, 21, 9, WHITE).pixels) << round;
    EXPECT_EQ(layer.pixels, render(over, 6, 3).pixels) << round;
  }
  // Seven renders at two sizes have run by now; a surface remade at each change of size would push
  // the count well past 2.
  EXPECT_EQ(r.surfaces_made(), 2u);
}

// Memory made ahead changes nothing a render shows or reports: the first render after
// it, at the prepared size or another, in either redraw mode, draws what a rasteriser
// without it draws and counts every pixel as changed.
TEST(Raster, PreparedMemoryRendersAsIfNoneWereMade) {
  struct Case {
    std::uint32_t prepared_w, prepared_h, w, h;
    Redraw redraw;
  };
  // The 13x17 case needs 221 pixels where 21x9 prepared only 189, so the prepared memory fits
  // neither in shape nor in amount.
  const Case cases[] = {
      {21, 9, 21, 9, Redraw::Changed},
      {21, 9, 21, 9, Redraw::Full},
      {21, 9, 13, 17, Redraw::Changed},
      // A window's size: memory on huge pages, where the kernel gives them.
      {1280, 760, 1280, 760, Redraw::Changed},
  };
  Scene s;
  s.fill(Fill::NonZero, Affine{}, Color{1, 0.5f, 0, 0.5f}, std::nullopt, Rect{2, 1, 11, 6});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " after " << c.prepared_w << "x" << c.prepared_h);
    Rasterizer r;
    RgbaImage img;
    r.prepare(c.prepared_w, c.prepared_h, img);
    PixelRect changed;
    // A transparent base leaves the unpainted pixels at the zeros the memory was made
    // with: only a render that knows the target held no image counts them as changed.
    ASSERT_TRUE(r.render(s, palette::TRANSPARENT, c.w, c.h, img, &changed, c.redraw));
    EXPECT_EQ(changed, (PixelRect{0, 0, c.w, c.h}));
    EXPECT_EQ(img.pixels, render(s, c.w, c.h).pixels);
  }
}

TEST(Raster, LayerClipsAndAppliesOpacity) {
  Scene s;
  // The fill is wider than the layer, so the clip alone decides that column 15 stays white.
  // Inside, the layer's opacity mixes red half and half with the white base: 255, 128, 128.
  s.push_layer(BlendMode{}, 0.5f, Affine{}, Rect{0, 0, 10, 20});
  s.fill(Fill::NonZero, Affine{}, RED, std::nullopt, Rect{0, 0, 20, 20});
  s.pop_layer();
  const RgbaImage img = render(s, 20, 20, WHITE);
  expect_near(img.pixel(5, 5), {255, 128, 128, 255}, 2, "half red over white");
  expect_near(img.pixel(15, 5), {255, 255, 255, 255}, 0, "clipped away");
}

TEST(Raster, MultiplyLayerBlendsWithBackdrop) {
  Scene s;
  s.fill(Fill::NonZero, Affine{}, Color{0.5f, 1, 1, 1}, std::nullopt, Rect{0, 0, 20, 20});
  // The layer is multiplied with what lies beneath it, channel by channel: 0.5 × 1, 1 × 0.5 and 1
  // × 1 give 128, 128, 255.
  s.push_layer(Mix::Multiply, 1.0f, Affine{}, Rect{0, 0, 20, 20});
  s.fill(Fill::NonZero, Affine{}, Color{1, 0.5f, 1, 1}, std::nullopt, Rect{0, 0, 20, 20});
  s.pop_layer();
  expect_near(render(s).pixel(5, 5), {128, 128, 255, 255}, 2, "product");
}

TEST(Raster, LuminanceMaskMultipliesOnlyTheEnclosingLayer) {
  Scene s;
  s.push_layer(BlendMode{}, 1.0f, Affine{}, Rect{0, 0, 20, 20});
  s.fill(Fill::NonZero, Affine{}, RED, std::nullopt, Rect{0, 0, 20, 20});
  // The mask is pushed inside the red layer, so the first pop applies it to the red and the second
  // puts the result over the base. White has luminance 1, the grey 0.5, and the undrawn lower
  // right corner counts as 0. The blue base lies outside the enclosing layer and must come through
  // whole.
  s.push_luminance_mask_layer(1.0f, Affine{}, Rect{0, 0, 20, 20});
  s.fill(Fill::NonZero, Affine{}, WHITE, std::nullopt, Rect{0, 0, 10, 20});
  s.fill(Fill::NonZero, Affine{}, Color{0.5f, 0.5f, 0.5f, 1}, std::nullopt, Rect{10, 0, 20, 10});
  s.pop_layer();
  s.pop_layer();
  const RgbaImage img = render(s, 20, 20, Color{0, 0, 1, 1});
  expect_near(img.pixel(5, 5), {255, 0, 0, 255}, 1, "white keeps the content");
  expect_near(img.pixel(15, 15), {0, 0, 255, 255}, 1, "nothing drawn hides it: the base shows");
  expect_near(img.pixel(15, 5), {128, 0, 127, 255}, 3, "grey halves it");
}

TEST(Raster, BlurredRoundedRectFadesAcrossItsEdge) {
  Scene s;
  // Samples are taken at mid-height, away from the corners. On a straight edge a symmetric blur is
  // at half strength, hence about 128 at x = 20; 4 pixels outside something must remain, and 12
  // pixels outside almost nothing.
  s.draw_blurred_rounded_rect(Affine{}, Rect{20, 20, 60, 60}, palette::BLACK, 4, 4);
  const RgbaImage img = render(s, 80, 80);
  EXPECT_GT(img.pixel(40, 40)[3], 250);
  EXPECT_NEAR(img.pixel(20, 40)[3], 128, 20);
  EXPECT_LT(img.pixel(8, 40)[3], 5);
  EXPECT_GT(img.pixel(16, 40)[3], 10);  // the blur reaches beyond the rectangle
}

TEST(Raster, LinearAndSweepGradients) {
  Scene s;
  // The ramp is as long as the image is wide, so the grey level rises by about one per pixel and
  // column 128 reads about 128.
  s.fill(Fill::NonZero, Affine{},
         Gradient::linear({0, 0}, {256, 0}).with_stops({{0, palette::BLACK}, {1, WHITE}}), std::nullopt,
         Rect{0, 0, 256, 4});
  const RgbaImage lin = render(s, 256, 4);
  EXPECT_NEAR(lin.pixel(128, 1)[0], 128, 3);

  Scene w;
  w.fill(Fill::NonZero, Affine{},
         Gradient::sweep({50, 50}, 0, 6.2831853f).with_stops({{0, palette::BLACK}, {1, WHITE}}), std::nullopt,
         Rect{0, 0, 100, 100});
  const RgbaImage sw = render(w, 100, 100);
  // The centre of this pixel is (90.5, 50.5), just clockwise of the seam where the white last stop
  // meets the black first one; the row above lies on the other side of the seam.
  EXPECT_LT(sw.pixel(90, 50)[0], 10);       // angle 0: first stop
  // With y pointing down, growing angles turn clockwise: straight below the centre is a quarter of
  // the ramp, 255 / 4 or about 64, and straight left is half of it.
  EXPECT_NEAR(sw.pixel(50, 90)[0], 64, 6);  // a quarter turn clockwise on screen
  EXPECT_NEAR(sw.pixel(10, 50)[0], 128, 6);
}

TEST(Raster, ImageBrushSamplesAndShortBuffersDrawNothing) {
  const std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  ImageBrush b{Image::from_rgba8(px, 2, 2), {}};
  // The checks allow no tolerance, so neighbouring texels must not mix. Pixel (5, 5) maps to
  // (0.55, 0.55) in the picture, slightly off the first texel's centre, where a smoothing filter
  // would let the other colours in.
  b.sampler.quality = ImageQuality::Low;
  Scene s;
  s.draw_image(b, Affine::scale(10));
  const RgbaImage img = render(s);
  expect_near(img.pixel(5, 5), {255, 0, 0, 255}, 0, "top left");
  expect_near(img.pixel(15, 5), {0, 255, 0, 255}, 0, "top right");
  expect_near(img.pixel(5, 15), {0, 0, 255, 255}, 0, "bottom left");

  // A 2x2 RGBA picture needs 16 bytes and this one has 7; it must be left out altogether, not
  // drawn in part.
  Scene shrt;
  shrt.draw_image(ImageBrush{Image::from_rgba8(std::vector<std::uint8_t>(7, 255), 2, 2), {}},
                  Affine::scale(10));
  expect_near(render(shrt).pixel(5, 5), {0, 0, 0, 0}, 0, "incomplete image");
}

TEST(Raster, ImagesAreConvertedOncePerIdentity) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{255, 0, 0, 255});
  const std::uint64_t id = Blob::next_id();
  Image red{Blob::from_raw_parts(bytes, id), ImageFormat::Rgba8, ImageAlphaType::Alpha, 1, 1};
  Image green = red;
  // Different bytes under the same id make the cache visible: a stale copy shows red, a new
  // conversion green. This needs one rasteriser for all the renders below.
  green.data = Blob::from_raw_parts(
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0, 255, 0, 255}), id);
  Rasterizer r;
  RgbaImage out;
  Scene a, b;
  a.draw_image({red, {}}, Affine::scale(4));
  b.draw_image({green, {}}, Affine::scale(4));
  ASSERT_TRUE(r.render(a, palette::TRANSPARENT, 4, 4, out));
  ASSERT_TRUE(r.render(b, palette::TRANSPARENT, 4, 4, out));
  EXPECT_EQ(out.pixel(1, 1)[0], 255);  // same identity: the cached copy is drawn
  r.invalidate_image(id);
  ASSERT_TRUE(r.render(b, palette::TRANSPARENT, 4, 4, out));
  EXPECT_EQ(out.pixel(1, 1)[1], 255);
  // The new conversion takes the place of the dropped one under the same id, so the count stays at
  // one.
  EXPECT_EQ(r.cached_images(), 1u);
}

TEST(Raster, StrokesAndDashes) {
  geometry::BezPath line;
  line.move_to({0, 10});
  line.line_to({40, 10});
  Scene s;
  // Dashes of 10 with gaps of 10 paint x from 0 to 10 and from 20 to 30, so column 25 shows that
  // the pattern repeats. A width of 4 around y = 10 spans 8 to 12, which leaves row 14 empty.
  s.stroke(geometry::Stroke(4).with_caps(geometry::Cap::Butt).with_dashes(0, {10, 10}), Affine{}, RED,
           std::nullopt, line);
  const RgbaImage img = render(s, 40, 20);
  EXPECT_EQ(img.pixel(5, 10)[3], 255);
  EXPECT_EQ(img.pixel(15, 10)[3], 0);
  EXPECT_EQ(img.pixel(25, 10)[3], 255);
  EXPECT_EQ(img.pixel(5, 14)[3], 0);
}

// Each of the bad draws would cover pixel (15, 15) if it painted anything, so one alpha of 0 there
// rules them all out. The green triangle comes last to show that drawing goes on after them.
TEST(Raster, DegenerateInputDrawsNothingAndKeepsGoing) {
  Scene s;
  s.fill(Fill::NonZero, Affine::scale(0), RED, std::nullopt, Rect{0, 0, 20, 20});
  // The red fill inside is valid by itself; it must vanish because the layer's clip has collapsed
  // to nothing, and the pop must still match this push.
  s.push_layer(BlendMode{}, 1.0f, Affine::scale(0), Rect{0, 0, 20, 20});
  s.fill(Fill::NonZero, Affine{}, RED, std::nullopt, Rect{0, 0, 20, 20});
  s.pop_layer();
  s.fill(Fill::NonZero, Affine{}, RED, std::nullopt, Rect{0, 0, NAN, 20});
  // Here the shape is sound and only the brush transform is singular, so it cannot be inverted to
  // find a pixel's place on the gradient.
  s.fill(Fill::NonZero, Affine{}, Gradient::linear({0, 0}, {1, 0}).with_stops({{0, RED}}), Affine::scale(0),
         Rect{0, 0, 20, 20});
  geometry::BezPath leading;
  // With no move_to, the fill closes the triangle (0, 0), (10, 0), (10, 10). Pixel (8, 2) lies
  // inside it and (15, 15) outside.
  leading.line_to({10, 0});
  leading.line_to({10, 10});
  s.fill(Fill::NonZero, Affine{}, Color{0, 1, 0, 1}, std::nullopt, leading);  // starts at the origin
  const RgbaImage img = render(s);
  EXPECT_EQ(img.pixel(15, 15)[3], 0);
  EXPECT_EQ(img.pixel(8, 2)[1], 255);
  Rasterizer r;
  RgbaImage out;
  // One side is a single pixel over the limit while the other is 1, so the side length is what
  // gets refused, not the area. An image of 0 by 0 is no error.
  EXPECT_EQ(r.render(s, palette::BLACK, Rasterizer::MAX_SIDE + 1, 1, out).error(), RenderError::TooLarge);
  EXPECT_TRUE(r.render(s, palette::BLACK, 0, 0, out));
}

// A file that cannot be opened gives an empty vector, which the caller takes as the font not being
// installed.
std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(Raster, GlyphRunsDrawWithTheirBrush) {
  const auto bytes = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (bytes.empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  GlyphRun run;
  run.font = FontData{Blob::from_vector(bytes), 0};
  run.font_size = 40;
  run.brush = RED;
  // The y of 40 is the baseline; at size 40 in a 50-pixel image the letter stands above it and
  // stays in view.
  const Glyph glyphs[] = {{36 /* 'A' in DejaVu */, 5, 40}};
  Scene s;
  s.draw_glyphs(run, glyphs);
  const RgbaImage img = render(s, 50, 50);
  // Counting strongly red, nearly opaque pixels avoids tying the test to the exact outline or its
  // antialiased edges.
  int red = 0;
  for (std::uint32_t y = 0; y < 50; ++y)
    for (std::uint32_t x = 0; x < 50; ++x) red += img.pixel(x, y)[3] > 200 && img.pixel(x, y)[0] > 200;
  EXPECT_GT(red, 50);

  Scene bad;  // a font FreeType cannot read draws nothing
  run.font = FontData{Blob::from_vector({1, 2, 3}), 0};
  bad.draw_glyphs(run, glyphs);
  EXPECT_EQ(render(bad, 50, 50).pixel(20, 30)[3], 0);
}

}  // namespace
