/*
 * Checks the atlas texture against a fake device that records what it is asked to do. The cases
 * cover creation with side 0, clamping at the atlas edge, the packed layout of an upload, and a
 * source image shorter than the atlas.
 */
#include "quorbel_raster/gpu_atlas.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quorbel_raster::gpu_atlas;

// One object plays device, queue and layout provider, so a test passes it for each role. Each kind
// of handle has its own number (1, 2, 3, 40, 50), which makes a swapped argument visible in the
// expectations of create_bind_group.
struct FakeGpu final : Device, Queue, LayoutProvider {
  std::vector<TextureDesc> textures;
  std::vector<std::string> labels;
  struct Write {
    std::uint32_t x, y, bpr, rows, w, h;
    std::vector<std::uint8_t> data;
  };
  std::vector<Write> writes;

  TextureId create_texture(const TextureDesc& d) override {
    textures.push_back(d);
    labels.emplace_back(d.label);
    return {1};
  }
  ViewId create_default_view(TextureId) override { return {2}; }
  BindGroupId create_bind_group(std::string_view label, BindGroupLayoutId layout, ViewId view,
                                SamplerId sampler) override {
    labels.emplace_back(label);
    EXPECT_EQ(layout.value, 40u);
    EXPECT_EQ(view.value, 2u);
    EXPECT_EQ(sampler.value, 50u);
    return {3};
  }
  BindGroupLayoutId atlas_layout() const override { return {40}; }
  SamplerId atlas_sampler() const override { return {50}; }
  void write_texture(TextureId, std::uint32_t x, std::uint32_t y, std::span<const std::uint8_t> data,
                     std::uint32_t bpr, std::uint32_t rows, std::uint32_t w, std::uint32_t h) override {
    // The bytes are copied because the span points into a buffer local to subir, gone by the time
    // the test looks at it.
    writes.push_back({x, y, bpr, rows, w, h, {data.begin(), data.end()}});
  }
};

TEST(GpuAtlas, CreatesASquareR8TextureOfAtLeastOneTexel) {
  FakeGpu gpu;
  const AtlasTextura a = AtlasTextura::create(gpu, gpu, 0);
  EXPECT_EQ(a.size, 1u);
  ASSERT_EQ(gpu.textures.size(), 1u);
  EXPECT_EQ(gpu.textures[0].width, 1u);
  EXPECT_EQ(gpu.textures[0].format, TextureFormat::R8Unorm);
  EXPECT_EQ(gpu.textures[0].usage, COPY_DST | TEXTURE_BINDING);
  // The order shows the texture being created before the bind group that refers to its view.
  EXPECT_EQ(gpu.labels, (std::vector<std::string>{"quorbel-raster-gpu-atlas", "quorbel-raster-gpu-atlas-bg"}));
  EXPECT_EQ(a.bind_group.value, 3u);
}

TEST(GpuAtlas, UploadClampsToTheAtlas) {
  struct Case {
    Rect r;
    std::optional<Rect> clamped;
  };
  const Case cases[] = {
      {{250, 250, 10, 10}, Rect{250, 250, 6, 6}},
      {{256, 0, 4, 4}, std::nullopt},
      {{0, 256, 4, 4}, std::nullopt},
      {{3, 3, 0, 5}, std::nullopt},
      {{0, 0, 256, 256}, Rect{0, 0, 256, 256}},
  };
  for (const Case& c : cases) EXPECT_EQ(recortar(256, c.r), c.clamped);

  FakeGpu gpu;
  const AtlasTextura a = AtlasTextura::create(gpu, gpu, 256);
  std::vector<std::uint8_t> img(256 * 256);
  // The period 251 does not divide the row length 256, so a texel and the one below it differ by 5
  // modulo 251, and a wrong row stride would show.
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i % 251);
  a.subir(gpu, img, {250, 250, 10, 10});
  a.subir(gpu, img, {256, 0, 10, 10});
  // The second upload starts at x 256, outside the atlas, so it must queue no write at all.
  ASSERT_EQ(gpu.writes.size(), 1u);
  const auto& w = gpu.writes[0];
  EXPECT_EQ(w.w, 6u);
  EXPECT_EQ(w.h, 6u);
  EXPECT_EQ(w.bpr, 6u);
  EXPECT_EQ(w.rows, 6u);
  ASSERT_EQ(w.data.size(), 36u);
  // Packed index 7 is 1 * 6 + 1, since rows are 6 bytes apart after clamping.
  EXPECT_EQ(w.data[7], img[251 + 256 * 251]);  // row 1, column 1
}

TEST(GpuAtlas, ShortImageIsNeverReadPastItsEnd) {
  FakeGpu gpu;
  const AtlasTextura a = AtlasTextura::create(gpu, gpu, 16);
  const std::vector<std::uint8_t> img(16 * 2 + 3, 9);  // two rows and three bytes
  // Rows start at offsets 17, 33 and 49 of 35 bytes: the first is complete, the second has 2 bytes
  // left, and the third begins past the end, which stops the copy.
  a.subir(gpu, img, {1, 1, 4, 4});
  ASSERT_EQ(gpu.writes.size(), 1u);
  const auto& d = gpu.writes[0].data;
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin(), d.begin() + 4), std::vector<std::uint8_t>(4, 9));  // row 1
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 4, d.begin() + 8), (std::vector<std::uint8_t>{9, 9, 0, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 8, d.end()), std::vector<std::uint8_t>(8, 0));
}

}  // namespace
