#pragma once
// The Cairo rasteriser: decodes a scene's encoding into 8-bit RGBA pixels with area
// anti-aliasing. Luminance masks, blurred rounded rectangles and sweep gradients, which
// Cairo lacks, are built on its image surfaces.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "scene/color.hpp"
#include "scene/huge_pages.hpp"
#include "scene/scene.hpp"

namespace scene {

// Pixel bytes; a window's sit on huge pages (scene/huge_pages.hpp).
using Pixels = std::vector<std::uint8_t, PixelAllocator<std::uint8_t>>;

// Straight-alpha RGBA8 pixels, rows of width × 4 bytes, top row first.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Pixels pixels;

  // The four bytes of pixel (x, y); the caller keeps x and y inside the image.
  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
  }
};

// A rectangle of pixels; empty when w or h is 0.
struct PixelRect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w == 0 || h == 0; }
  bool operator==(const PixelRect&) const = default;
};

enum class RenderError : std::uint8_t {
  TooLarge,  // a side over MAX_SIDE pixels
  Cairo,     // Cairo could not make or draw into its surface
};
std::string_view to_string(RenderError e);

// How `render` draws: the whole image, or only the rows whose draws changed since its last
// render into the same target (the rest of the target is kept as that render left it).
enum class Redraw : std::uint8_t { Full, Changed };

// What the last render drew: the whole image, or `rows` rows of it.
struct RenderPass {
  bool full = true;
  std::uint32_t rows = 0;
};

class Rasterizer {
 public:
  static constexpr std::uint32_t MAX_SIDE = 16384;

  Rasterizer();
  ~Rasterizer();
  Rasterizer(const Rasterizer&) = delete;
  Rasterizer& operator=(const Rasterizer&) = delete;
  Rasterizer(Rasterizer&&) noexcept;
  Rasterizer& operator=(Rasterizer&&) noexcept;

  // Forgets the converted copy of the image with this identity; its pixels are read again on
  // its next use. Images are otherwise converted once per identity.
  void invalidate_image(std::uint64_t image_id);
  // How many converted images are held (diagnostics, tests).
  std::size_t cached_images() const;
  // How many drawing surfaces were made so far; renders at a few sizes in turn keep theirs.
  std::size_t surfaces_made() const;

  // Clears `target` (resized to width × height) to `base` and draws the scene over it.
  // `changed`, when given, receives the bounding box of the pixels that differ from
  // what `target` held (all of it when it held an image of another size). With
  // Redraw::Changed the caller leaves `target` as this rasteriser's last render into it
  // left it; the pixels are the same as a full render's either way.
  std::expected<void, RenderError> render(const Scene& scene, const Color& base, std::uint32_t width,
                                          std::uint32_t height, RgbaImage& target,
                                          PixelRect* changed = nullptr, Redraw redraw = Redraw::Full);
  const RenderPass& last_pass() const;
  // Makes the drawing surface for width × height and, when `target` is empty, sizes its
  // pixels to match, touching every page of both: a first render at that size then
  // finds its memory mapped instead of faulting it in. Any thread that owns both; the
  // render that follows draws as it would have without it.
  void prepare(std::uint32_t width, std::uint32_t height, RgbaImage& target);

  struct Impl;  // opaque: Cairo state and caches

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace scene
