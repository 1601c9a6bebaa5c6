/*
 * Builds small scenes that differ in one property at a time and compares their digests. The
 * whole-scene digest must notice moves, colours and image identities, and the per-part digests
 * must show in which stream a move lands. Further cases cover the empty scene and the reading of
 * path data as floats.
 */
#include "quorbel_raster/huella.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quorbel_raster::huella;
using geometry::Affine;
using geometry::Rect;
using scene::Color;
using scene::Fill;

// The identity is given by the caller instead of being generated, so a test can vary pixels and
// identity independently.
scene::Image image_with(std::uint64_t id, std::uint8_t value) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>(4 * 4 * 4, value));
  return {scene::Blob::from_raw_parts(bytes, id), scene::ImageFormat::Rgba8, scene::ImageAlphaType::Alpha, 4, 4};
}

// The defaults are the reference drawing; each test overrides one field so that a changed digest
// has a single cause.
struct Drawing {
  double dx = 0;
  Color color{0.2f, 0.4f, 0.6f, 1};
  scene::Image image = image_with(7777, 1);
};

scene::Scene draw(const Drawing& d) {
  scene::Scene s;
  s.push_layer(scene::BlendMode{}, 0.8f, Affine{}, geometry::RoundedRect::from_rect({0, 0, 100, 100}, 6));
  s.fill(Fill::NonZero, Affine::translate(d.dx, 0), d.color, std::nullopt,
         geometry::RoundedRect::from_rect({10, 10, 50, 30}, 4));
  s.draw_image(scene::ImageBrush{d.image, {}}, Affine::translate(60, 60));
  s.fill(Fill::NonZero, Affine{},
         scene::Gradient::linear({0, 0}, {10, 0}).with_stops({{0, scene::palette::BLACK}, {1, scene::palette::WHITE}}),
         std::nullopt, Rect{0, 0, 5, 5});
  s.pop_layer();
  return s;
}

TEST(Huella, EqualForTheSameDrawingCalls) {

  // Each call allocates its own pixel buffer under the identity 7777, so equality also shows that
  // no address enters the digest.
  EXPECT_EQ(huella_escena(draw({})), huella_escena(draw({})));
  EXPECT_EQ(huella_por_tramo(draw({})), huella_por_tramo(draw({})));
}

TEST(Huella, ChangesWithGeometryColourAndImageIdentity) {
  const std::uint64_t base = huella_escena(draw({}));
  EXPECT_NE(huella_escena(draw({.dx = 0.25})), base);
  EXPECT_NE(huella_escena(draw({.color = {0.2f, 0.4f, 0.61f, 1}})), base);
  EXPECT_NE(huella_escena(draw({.image = image_with(7778, 1)})), base);  // same size, other identity
  EXPECT_EQ(huella_escena(draw({.image = image_with(7777, 200)})), base);  // new pixels, same identity
}

TEST(Huella, MoveLivesInTheTransformsNotThePathData) {
  // Indices 1, 2 and 4 are path_data, draw_tags and transforms in the order of the result.
  const auto a = huella_por_tramo(draw({}));
  const auto b = huella_por_tramo(draw({.dx = 0.25}));
  EXPECT_EQ(a[1].first, "path_data");
  EXPECT_EQ(a[1].second, b[1].second);  // the move lives in the transform
  EXPECT_NE(a[4].second, b[4].second);
  EXPECT_EQ(a[2].second, b[2].second);  // same draws
}

TEST(Huella, EmptySceneReportsTheInitialValueExceptForResources) {
  const auto t = huella_por_tramo(scene::Scene{});
  // A hasher that was fed nothing gives the value expected of the five parts written without a
  // count.
  const std::uint64_t initial = Hasher().finish();
  const char* names[] = {"path_tags", "path_data", "draw_tags", "draw_data", "transforms", "resources"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t[i].first, names[i]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i].second, initial) << t[i].first;
  // Resources write five counts, so an empty scene still feeds 40 zero bytes.
  EXPECT_NE(t[5].second, initial);  // its internal counts are fed even when zero
}

TEST(Huella, CoordsAreThePathDataAsFloats) {
  scene::Scene s;
  s.fill(Fill::NonZero, Affine{}, scene::palette::BLACK, std::nullopt, Rect{1.5, 2, 3, 4});
  const auto c = coords_de_paths(s);
  // Four corners of two coordinates each make eight words, starting with the corner (1.5, 2).
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[0], 1.5f);
  EXPECT_EQ(c[1], 2.0f);
  EXPECT_EQ(c[2], 3.0f);
}

}  // namespace
