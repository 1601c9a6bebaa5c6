#pragma once
// A square single-channel (r8unorm) atlas texture with an upload of changed rectangles.
// The GPU is reached through small interfaces so that the device code supplies them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace quorbel_raster::gpu_atlas {

// Opaque GPU object names handed out by the device side.
struct TextureId {
  std::uint64_t value = 0;
};
struct ViewId {
  std::uint64_t value = 0;
};
struct BindGroupId {
  std::uint64_t value = 0;
};
struct BindGroupLayoutId {
  std::uint64_t value = 0;
};
struct SamplerId {
  std::uint64_t value = 0;
};

enum class TextureFormat : std::uint8_t { R8Unorm };
enum TextureUsage : std::uint32_t { COPY_DST = 1, TEXTURE_BINDING = 2 };

struct TextureDesc {
  std::string_view label;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t layers = 1;
  std::uint32_t mip_levels = 1;
  std::uint32_t samples = 1;
  TextureFormat format = TextureFormat::R8Unorm;
  std::uint32_t usage = COPY_DST | TEXTURE_BINDING;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual TextureId create_texture(const TextureDesc& desc) = 0;
  virtual ViewId create_default_view(TextureId texture) = 0;
  // Binding 0 the view, binding 1 the sampler.
  virtual BindGroupId create_bind_group(std::string_view label, BindGroupLayoutId layout, ViewId view,
                                        SamplerId sampler) = 0;
};

class Queue {
 public:
  virtual ~Queue() = default;
  // Writes `data` (rows of `bytes_per_row`) into the texture at (x, y), `width` × `height` texels.
  virtual void write_texture(TextureId texture, std::uint32_t x, std::uint32_t y, std::span<const std::uint8_t> data,
                             std::uint32_t bytes_per_row, std::uint32_t rows_per_image, std::uint32_t width,
                             std::uint32_t height) = 0;
};

// What supplies the atlas's bind-group layout and sampler.
class LayoutProvider {
 public:
  virtual ~LayoutProvider() = default;
  virtual BindGroupLayoutId atlas_layout() const = 0;
  virtual SamplerId atlas_sampler() const = 0;
};

struct Rect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Rect&) const = default;
};

// The part of `r` inside an atlas of side `size`, or nullopt when nothing of it is.
std::optional<Rect> recortar(std::uint32_t size, const Rect& r);

struct AtlasTextura {
  BindGroupId bind_group;
  TextureId texture;
  ViewId view;
  std::uint32_t size = 1;  // side in texels, at least 1

  static AtlasTextura create(Device& device, const LayoutProvider& provider, std::uint32_t side);

  // Uploads rectangle `r` of `image` (one byte per texel, rows of `size` bytes). Bytes the
  // image does not hold (a short buffer) are uploaded as zero, never read.
  void subir(Queue& queue, std::span<const std::uint8_t> image, const Rect& r) const;
};

}  // namespace quorbel_raster::gpu_atlas
