#pragma once
// The single-channel atlas of quorbel-raster on this stack's device: its texture,
// view and bind group objects, its uploads, and the bind-group layout (binding 0 a
// sampled texture, binding 1 a linear clamping sampler) and sampler it is bound with.
//
// Objects are named by the ids of the atlas interfaces and owned here; they are
// destroyed with this object, after the queue has finished with them. A creation
// that fails writes one warning and hands out id 0, which every later use ignores.
// Uploads wait for the queue: the atlas is filled rarely, never per frame.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel_hal/hal.hpp"
#include "quorbel_raster/gpu_atlas.hpp"

namespace quorbel_hal {

class AtlasVk final : public quorbel_raster::gpu_atlas::Device,
                      public quorbel_raster::gpu_atlas::Queue,
                      public quorbel_raster::gpu_atlas::LayoutProvider {
 public:
  // The layout and sampler on `hal`'s device; fails without a device.
  static std::expected<std::unique_ptr<AtlasVk>, std::string> create(const Hal& hal);
  ~AtlasVk() override;
  AtlasVk(const AtlasVk&) = delete;
  AtlasVk& operator=(const AtlasVk&) = delete;

  quorbel_raster::gpu_atlas::TextureId create_texture(
      const quorbel_raster::gpu_atlas::TextureDesc& desc) override;
  quorbel_raster::gpu_atlas::ViewId create_default_view(
      quorbel_raster::gpu_atlas::TextureId texture) override;
  quorbel_raster::gpu_atlas::BindGroupId create_bind_group(
      std::string_view label, quorbel_raster::gpu_atlas::BindGroupLayoutId layout,
      quorbel_raster::gpu_atlas::ViewId view, quorbel_raster::gpu_atlas::SamplerId sampler) override;
  void write_texture(quorbel_raster::gpu_atlas::TextureId texture, std::uint32_t x, std::uint32_t y,
                     std::span<const std::uint8_t> data, std::uint32_t bytes_per_row,
                     std::uint32_t rows_per_image, std::uint32_t width, std::uint32_t height) override;
  quorbel_raster::gpu_atlas::BindGroupLayoutId atlas_layout() const override;
  quorbel_raster::gpu_atlas::SamplerId atlas_sampler() const override;

  // The texture's texels, rows of its width (tests and diagnostics).
  std::expected<std::vector<std::uint8_t>, std::string> leer(quorbel_raster::gpu_atlas::TextureId texture);

  struct Impl;  // Vulkan objects

 private:
  explicit AtlasVk(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quorbel_hal
