// The atlas on the Vulkan device (Mesa's software driver in CI).

#include "quorbel_hal/atlas.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "quorbel_hal/aviso.hpp"

namespace {

namespace ga = quorbel_raster::gpu_atlas;

class Atlas : public ::testing::Test {
 protected:
  void SetUp() override {
    auto hal = quorbel_hal::Hal::new_inner();
    // Skipping in SetUp also keeps the test body from running, so a machine without a device never
    // reaches the null atlas_. A failed create below counts as a failure instead.
    if (!hal) GTEST_SKIP() << "sin device: " << quorbel_hal::to_string(hal.error());
    hal_ = std::move(*hal);
    auto a = quorbel_hal::AtlasVk::create(hal_);
    ASSERT_TRUE(a) << a.error();
    atlas_ = std::move(*a);
  }
  // Declared before atlas_, so it is destroyed after the atlas that was created from it.
  quorbel_hal::Hal hal_;
  std::unique_ptr<quorbel_hal::AtlasVk> atlas_;
};

TEST_F(Atlas, UploadsOnlyTheClampedRectangleOfTheImage) {
  // Collects warning lines from here on, so the last check can show that neither the cut upload
  // nor the outside one wrote a warning.
  quorbel_hal::aviso::Captura captura;
  const ga::AtlasTextura a = ga::AtlasTextura::create(*atlas_, *atlas_, 256);
  EXPECT_NE(a.texture.value, 0u);
  EXPECT_NE(a.view.value, 0u);
  EXPECT_NE(a.bind_group.value, 0u);
  std::vector<std::uint8_t> imagen(256 * 256);
  // The byte counter wraps at 256, which is also the row length, so every row reads 1, 2, up to
  // 255, then 0.
  std::iota(imagen.begin(), imagen.end(), std::uint8_t{1});
  // The rectangle would end at 260 on a side of 256, so 6 × 6 texels remain, the 36 counted below.
  a.subir(*atlas_, imagen, ga::Rect{250, 250, 10, 10});
  a.subir(*atlas_, imagen, ga::Rect{256, 0, 4, 4});  // outside: nothing
  const auto texeles = atlas_->leer(a.texture);
  ASSERT_TRUE(texeles) << texeles.error();
  ASSERT_EQ(texeles->size(), imagen.size());
  std::size_t escritos = 0;
  for (std::size_t y = 0; y < 256; ++y) {
    for (std::size_t x = 0; x < 256; ++x) {
      const std::size_t i = y * 256 + x;
      const bool dentro = x >= 250 && y >= 250;
      EXPECT_EQ((*texeles)[i], dentro ? imagen[i] : 0) << x << "," << y;
      escritos += dentro;
      // Stops at the first wrong texel instead of reporting up to 65536 of them.
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_EQ(escritos, 36u);
  EXPECT_TRUE(captura.lineas().empty());
}

TEST_F(Atlas, SideZeroIsOneAndUnknownIdsAreIgnored) {
  const ga::AtlasTextura a = ga::AtlasTextura::create(*atlas_, *atlas_, 0);
  EXPECT_EQ(a.size, 1u);
  ASSERT_TRUE(atlas_->leer(a.texture));
  EXPECT_EQ(atlas_->leer(a.texture)->size(), 1u);
  const std::uint8_t byte[1] = {7};
  // Writing to an id that was never created must simply return. Reading it gives an error, and a
  // view of id 0 is id 0, the value the test above rejects for a real texture.
  atlas_->write_texture(ga::TextureId{99}, 0, 0, byte, 1, 1, 1, 1);
  EXPECT_FALSE(atlas_->leer(ga::TextureId{99}));
  EXPECT_EQ(atlas_->create_default_view(ga::TextureId{0}).value, 0u);
}

}  // namespace
