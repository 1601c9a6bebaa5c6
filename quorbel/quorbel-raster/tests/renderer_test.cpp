/*
 * Renders tiny scenes and reads back pixels to check when the renderer announces an image as
 * stale, what an empty scene leaves in the target, and how a rasteriser failure is reported. The
 * image test depends on its order: each render relies on the identities and converted copies left
 * by the one before.
 */
#include "quorbel_raster/renderer.hpp"

#include <gtest/gtest.h>

namespace {

using quorbel_raster::Renderer;
using geometry::Affine;

// A single opaque pixel whose red value tells which version of the image was drawn.
scene::Image image_with(std::uint64_t id, std::uint8_t r) {
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{r, 0, 0, 255});
  return {scene::Blob::from_raw_parts(bytes, id), scene::ImageFormat::Rgba8, scene::ImageAlphaType::Alpha, 1, 1};
}

scene::Scene with_image(const scene::Image& img) {
  scene::Scene s;
  // Scaling by 4 makes the one-pixel image cover the whole 4 × 4 target, so pixel (1, 1) lies
  // inside it.
  s.draw_image({img, {}}, Affine::scale(4));
  return s;
}

TEST(Renderer, ImagesAreAnnouncedOnceAndAgainAfterASceneWithoutResources) {
  auto r = Renderer::create();
  ASSERT_TRUE(r);
  scene::RgbaImage out;
  const std::uint64_t id = scene::Blob::next_id();
  ASSERT_TRUE(r->render_to_view(with_image(image_with(id, 100)), out, 4, 4, scene::palette::TRANSPARENT));
  EXPECT_EQ(r->imagenes_vistas(), std::vector<std::uint64_t>{id});
  EXPECT_EQ(out.pixel(1, 1)[0], 100);

  // Same identity, new pixels: not announced again, the converted copy stays.
  ASSERT_TRUE(r->render_to_view(with_image(image_with(id, 200)), out, 4, 4, scene::palette::TRANSPARENT));
  EXPECT_EQ(r->imagenes_vistas().size(), 1u);
  EXPECT_EQ(out.pixel(1, 1)[0], 100);

  scene::Scene plain;
  // A solid fill records no resource patches, and that is what empties the list.
  plain.fill(scene::Fill::NonZero, Affine{}, scene::palette::WHITE, std::nullopt, geometry::Rect{0, 0, 1, 1});
  ASSERT_TRUE(r->render_to_view(plain, out, 4, 4, scene::palette::TRANSPARENT));
  EXPECT_TRUE(r->imagenes_vistas().empty());

  // Met again after the empty list: stale, so its current pixels are read.
  ASSERT_TRUE(r->render_to_view(with_image(image_with(id, 200)), out, 4, 4, scene::palette::TRANSPARENT));
  EXPECT_EQ(r->imagenes_vistas(), std::vector<std::uint64_t>{id});
  EXPECT_EQ(out.pixel(1, 1)[0], 200);
}

TEST(Renderer, ClearsToTheBaseColourAndReportsFailures) {
  auto r = Renderer::create();
  ASSERT_TRUE(r);
  scene::RgbaImage out;
  // With nothing drawn, the target shows only the base colour; its size comes from the arguments,
  // as the image starts out default-constructed.
  ASSERT_TRUE(r->render_to_view(scene::Scene{}, out, 3, 2, scene::Color::from_rgba8(10, 20, 30)));
  EXPECT_EQ(out.width, 3u);
  EXPECT_EQ(out.pixel(2, 1), (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
  // A width of 100000 makes the rasteriser refuse; its own text then follows the prefix that
  // to_string adds.
  const auto err = r->render_to_view(scene::Scene{}, out, 100000, 2, scene::palette::BLACK);
  ASSERT_FALSE(err);
  EXPECT_EQ(err.error().kind, quorbel_raster::RasterError::Kind::Render);
  EXPECT_EQ(to_string(err.error()), "cairo render: imagen de destino demasiado grande");
}

}  // namespace
