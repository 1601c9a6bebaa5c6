/*
 * Creates a square single-channel texture with its view and bind group, and uploads rectangles of
 * an in-memory image of the same side to it. An upload is first clamped by recortar, then its rows
 * are gathered from the full-width image into a tightly packed buffer and queued as one write.
 */
#include "quorbel_raster/gpu_atlas.hpp"

#include <algorithm>
#include <cstring>

namespace quorbel_raster::gpu_atlas {

std::optional<Rect> recortar(std::uint32_t size, const Rect& r) {
  if (r.width == 0 || r.height == 0 || r.x >= size || r.y >= size) return std::nullopt;
  // The check above keeps x and y below size, so neither subtraction can wrap: size 256 with x 250
  // and width 10 gives 6.
  return Rect{r.x, r.y, std::min(r.width, size - r.x), std::min(r.height, size - r.y)};
}

AtlasTextura AtlasTextura::create(Device& device, const LayoutProvider& provider, std::uint32_t side) {
  AtlasTextura a;
  a.size = std::max<std::uint32_t>(side, 1);
  TextureDesc desc;
  desc.label = "quorbel-raster-gpu-atlas";
  desc.width = desc.height = a.size;
  a.texture = device.create_texture(desc);
  a.view = device.create_default_view(a.texture);
  a.bind_group =
      device.create_bind_group("quorbel-raster-gpu-atlas-bg", provider.atlas_layout(), a.view, provider.atlas_sampler());
  return a;
}

void AtlasTextura::subir(Queue& queue, std::span<const std::uint8_t> image, const Rect& r) const {
  const auto c = recortar(size, r);
  if (!c) return;
  std::vector<std::uint8_t> packed(static_cast<std::size_t>(c->width) * c->height, 0);
  for (std::uint32_t row = 0; row < c->height; ++row) {
    // The source stride is the atlas side at one byte per texel, while the packed copy's stride is
    // the clamped width.
    const std::size_t from = c->x + static_cast<std::size_t>(size) * (c->y + row);
    if (from >= image.size()) break;  // the rest stays zero
    const std::size_t n = std::min<std::size_t>(c->width, image.size() - from);
    std::memcpy(packed.data() + static_cast<std::size_t>(row) * c->width, image.data() + from, n);
  }
  queue.write_texture(texture, c->x, c->y, packed, c->width, c->height, c->width, c->height);
}

}  // namespace quorbel_raster::gpu_atlas
